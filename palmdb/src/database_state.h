// What a PalmDatabase holds, shared by the files that implement it: the
// content of the database (header, chunks, app info and sort info), its
// flags, the reason of the last failure, and the lookup tables over the chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chunk_index.h"
#include "file_io.h"
#include "palmdb/palm_database.h"

namespace palmdb {

// Everything a database file stores.
struct DatabaseContent {
  PalmDatabaseHeader header;
  std::vector<PalmChunk> chunks;
  std::vector<std::uint8_t> appInfo;  // empty: no app info block
  std::vector<std::uint8_t> sortInfo;  // empty: no sort info block
};

// Reads a whole database file image. Fails, with the reason, on anything the
// layout does not allow; never reads outside file.
std::expected<DatabaseContent, std::string> ParseDatabase(std::span<const std::uint8_t> file,
                                                          PalmDatabaseKind kind);
// The same from an open file: each chunk's bytes are read straight into it.
std::expected<DatabaseContent, std::string> ParseDatabase(const InputFile& file, PalmDatabaseKind kind);
// The same, with every check, but leaving the chunks' bytes in the file:
// the chunks come back empty, each entry's local offset telling where its
// bytes start (they run to the next entry's offset, the last to the end).
std::expected<DatabaseContent, std::string> ParseDatabaseLeavingChunks(const InputFile& file, PalmDatabaseKind kind);

// Where a database file's bytes come from: the front of the file (header,
// entry list, placeholder, app info and sort info), then every chunk's data.
struct DatabaseLayout {
  std::vector<std::uint8_t> front;
  std::size_t size = 0;  // of the whole file
};

// Places a database as a file lays it out: sets the header's entry count and
// block offsets, and makes the front of the file with each chunk's entry
// carrying the offset where its data will lie. The chunks are given in slot
// order with where their bytes are, so a copy can be written from another
// database's chunks, or from the file they were loaded from.
std::expected<DatabaseLayout, std::string> LayOutDatabase(PalmDatabaseHeader& header,
                                                          std::span<const std::uint8_t> appInfo,
                                                          std::span<const std::uint8_t> sortInfo,
                                                          std::span<const ChunkToWrite> chunks,
                                                          PalmDatabaseKind kind);

struct PalmDatabase::Private {
  std::string path;
  bool modificationDateSet = false;
  bool open = false;
  bool modified = false;
  bool scratch = false;  // the file was not read and Close does not write it
  PalmDatabaseKind kind = PalmDatabaseKind::Unknown;
  DatabaseContent content;
  mutable std::string lastError;

  // Lookup tables, rebuilt on demand after the chunk table changed in a way
  // they were not told about.
  mutable ResourceIndex resourceIndex;
  mutable UniqueIdIndex uniqueIdIndex;
  mutable bool resourceIndexFresh = false;
  mutable bool uniqueIdIndexFresh = false;

  std::vector<PalmChunk>& Chunks() { return content.chunks; }
  const std::vector<PalmChunk>& Chunks() const { return content.chunks; }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(content.chunks.size()); }

  bool Fail(std::string reason) const {
    lastError = std::move(reason);
    return false;
  }

  // Stamps the modification date (unless it was set) and lays out a database
  // of this one's header and blocks with the given chunks.
  std::optional<DatabaseLayout> LayOut(std::span<const ChunkToWrite> chunks);
  // The held chunks, in slot order.
  std::vector<ChunkToWrite> HeldChunks() const;
  // Lays out the held chunks and sets their local offsets to where they lie.
  std::optional<DatabaseLayout> LayOutHeldChunks();
  // Writes the file at path from a layout and the chunks it was made from.
  bool WriteFile(const DatabaseLayout& layout, std::span<const ChunkToWrite> chunks, ExistingFile existing);
  // SaveCopyAs of self, with the chunks' bytes taken from their data, or
  // from leftIn, the file they were left in (ParseDatabaseLeavingChunks).
  std::unique_ptr<PalmDatabase> WriteCopy(const PalmDatabase& self, std::string copyPath, ExistingFile existing,
                                          const InputFile* leftIn) const;

  // Makes an empty image a new database and loads any other; see Open.
  bool OpenFrom(std::span<const std::uint8_t> image, bool asScratch);
  // Takes loaded content as the open database.
  void Loaded(DatabaseContent loaded, bool asScratch);

  // Header fields answer 0 on a closed database; setting one needs an open
  // database and marks it modified.
  template <typename T>
  T GetField(T PalmDatabaseHeader::*field) const {
    return open ? content.header.*field : T{};
  }
  template <typename T>
  void SetField(T PalmDatabaseHeader::*field, T value) {
    if (!open) return;
    content.header.*field = value;
    modified = true;
  }

  ResourceIndex& Resources() const;
  UniqueIdIndex& UniqueIds() const;
  void MarkIndexesStale() const {
    resourceIndexFresh = false;
    uniqueIdIndexFresh = false;
  }

  // Chunk table changes that keep the lookup tables in step.
  void AppendChunk(PalmChunk chunk);
  // Destroys the chunk in slot and moves the last chunk into it.
  void RemoveChunkMovingLast(std::uint32_t slot);
  // Inserts before slot, or removes slot, keeping the order of the others.
  void InsertChunk(std::uint32_t slot, PalmChunk chunk);
  void EraseChunk(std::uint32_t slot);
  void ReplaceChunk(std::uint32_t slot, PalmChunk chunk);
  void ReplaceAllChunks(std::vector<PalmChunk> chunks);
};

}  // namespace palmdb
