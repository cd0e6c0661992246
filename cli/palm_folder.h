// The folder form of a Palm database, which unpack writes and pack reads, and
// the JSON form of a Palm header, which the folder's header.json and dump
// --json share. Each part is a pair, one way and back: a header to JSON and
// back, a chunk's identity to its file's name and back.
//
// The folder holds header.json, appinfo.bin and sortinfo.bin when the
// database has those blocks, and one file a chunk, named so that `ls` lists
// them in order with their identity:
//   records:   NNNNN-record-UUUUUU-AA.bin  (index, unique id and attributes in hex)
//   resources: NNNNN-resource-TYPE-ID.bin  (index, type, id in decimal; a type
//              byte other than a letter or digit is written %XX)
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_text.h"
#include "palmdb/palm_database.h"

namespace cli {

inline constexpr std::string_view kHeaderFile = "header.json";
inline constexpr std::string_view kAppInfoFile = "appinfo.bin";
inline constexpr std::string_view kSortInfoFile = "sortinfo.bin";

// A Palm header as its JSON gives it: the database's kind and its header's
// fields (the entry count and the blocks' offsets, which the JSON does not
// hold, left 0).
struct PalmHeader {
  bool records = false;  // "kind": "record", else "resource"
  palmdb::PalmDatabaseHeader fields;
};

// The header of db as a JSON object, keys in this order:
//   "name"                 text, or "name_hex" for bytes that are not
//                          printable ASCII; then "name_field_hex", the whole
//                          32-byte field, when bytes follow the name's zero
//                          or it has none
//   "kind"                 "record" or "resource"
//   "type", "creator"      four characters (or "type_hex", "creator_hex")
//   "attributes"           the attribute bits by name ("resdb", "backup", ...)
//   "version"              a number
//   "creation_date", "modification_date", "backup_date"
//                          {"iso": "YYYY-MM-DDTHH:MM:SSZ" or null when unset,
//                           "stored": seconds since 1904-01-01}
//   "modification_number", "unique_id_seed", "next_record_list_id"
Json HeaderToJson(const palmdb::PalmDatabase& db);

// The header that json gives, each field checked, or why not, naming the key.
// A field given two ways (a date as "iso" and as "stored", the name and the
// whole name field) must give one value, so that an edit of one is never
// dropped for the other; either alone is enough.
std::expected<PalmHeader, std::string> HeaderFromJson(const Json& json);

// Gives db the header's fields, the modification date last.
void SetHeader(palmdb::PalmDatabase& db, const PalmHeader& header);

// A chunk file's identity, from its name.
struct ChunkFile {
  unsigned long index = 0;
  std::string name;
  std::uint32_t uniqueId = 0;
  std::uint8_t attributes = 0;
  std::string type;
  std::uint16_t id = 0;
};

// The name of the file of the chunk at index, and back (nullopt for a name of
// another form). ChunkFileShape is the form, for messages.
std::string ChunkFileName(bool records, std::size_t index, const palmdb::PalmChunk& chunk);
std::optional<ChunkFile> ParseChunkFileName(const std::string& name, bool records);
std::string_view ChunkFileShape(bool records);

// The size of the file at path when it can be a file of a database folder:
// a symbolic link is followed, and must end at a regular file; why not
// otherwise.
std::expected<std::uint64_t, std::string> FolderFileSize(const std::filesystem::path& path);

// A file of the folder, whole; why not when it is no regular file, cannot be
// read or is larger than any part of a database can be.
std::expected<std::vector<std::uint8_t>, std::string> ReadFolderFile(const std::filesystem::path& path);

}  // namespace cli
