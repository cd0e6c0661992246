// quavette unpack and pack: a Palm database as a folder of files, and back.
// The folder holds header.json (the header, attributes by name, dates both
// as ISO 8601 and as stored), appinfo.bin and sortinfo.bin when the database
// has those blocks, and one file a chunk, named so that `ls` lists them in
// order with their identity:
//   records:   NNNNN-record-UUUUUU-AA.bin  (index, unique id and attributes in hex)
//   resources: NNNNN-resource-TYPE-ID.bin  (index, type, id in decimal; a type
//              byte other than a letter or digit is written %XX)
// pack orders the chunk files by their index, and takes each chunk's identity
// from its name, so a folder edited by hand packs into what the edit says.
// What a header gives two ways (a date as ISO 8601 and as stored, the name
// and the whole name field) must agree, so that an edit of one is never
// dropped for the other; either alone is enough.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "args.h"
#include "attribute_names.h"
#include "command.h"
#include "edited_json.h"
#include "filesafe/file_policy.h"
#include "filesafe/new_folder.h"
#include "filesafe/regular_file.h"
#include "filesafe/resumed_io.h"
#include "json_text.h"
#include "palm_file.h"
#include "palmdb/palm_database.h"
#include "write_policy.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeaderFile = "header.json";
constexpr std::string_view kAppInfoFile = "appinfo.bin";
constexpr std::string_view kSortInfoFile = "sortinfo.bin";

std::string Hex(const std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (ec != std::errc{} || end != hex.data() + i + 2) return std::nullopt;
    out += static_cast<char>(value);
  }
  return out;
}

bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// A text field: the text itself where it is printable ASCII, else its bytes
// in hex under KEY_hex, so that any bytes come back as they were.
void PutText(Json& json, const std::string& key, const std::string& bytes) {
  if (Printable(bytes)) {
    json[key] = bytes;
  } else {
    json[key + "_hex"] = Hex(bytes);
  }
}

std::string IsoTime(palmdb::PalmTime time) {
  if (time == 0) return {};
  // Seconds since 1904 in UTC; before 1970 the offset is simply subtracted.
  const auto unix = static_cast<std::time_t>(static_cast<std::int64_t>(time) - palmdb::kPalmEpochOffset);
  std::tm tm{};
  if (gmtime_r(&unix, &tm) == nullptr) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

Json DateJson(palmdb::PalmTime time) {
  Json date;
  const std::string iso = IsoTime(time);
  date["iso"] = iso.empty() ? Json(nullptr) : Json(iso);
  date["stored"] = time;
  return date;
}

std::string ChunkFileName(const palmdb::PalmDatabase& db, std::size_t index, const palmdb::PalmChunk& chunk) {
  char text[64];
  if (db.GetKind() == palmdb::PalmDatabaseKind::Record) {
    const auto& e = chunk.recordEntry;
    std::snprintf(text, sizeof text, "%05zu-record-%06x-%02x.bin", index, palmdb::UnpackUniqueId(e.uniqueId),
                  e.attributes);
    return text;
  }
  std::string type;
  for (const char c : palmdb::CodeToFourChar(chunk.resourceEntry.type)) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      type += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02x", b);
      type += escaped;
    }
  }
  std::snprintf(text, sizeof text, "%05zu-resource-", index);
  return text + type + "-" + std::to_string(chunk.resourceEntry.id) + ".bin";
}

// One chunk file's identity, from its name; nullopt for a name of another form.
struct ChunkFile {
  unsigned long index = 0;
  std::string name;
  std::uint32_t uniqueId = 0;
  std::uint8_t attributes = 0;
  std::string type;
  std::uint16_t id = 0;
};

template <typename T>
bool ReadNumber(std::string_view text, T& value, int base, std::size_t digits = 0) {
  if (text.empty() || (digits != 0 && text.size() != digits)) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc{} && end == text.data() + text.size();
}

std::optional<ChunkFile> ParseChunkFileName(const std::string& name, bool records) {
  constexpr std::string_view kSuffix = ".bin";
  if (name.size() < 6 + kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return std::nullopt;
  const std::string_view stem(name.data(), name.size() - kSuffix.size());
  ChunkFile file;
  file.name = name;
  const std::size_t dash = stem.find('-');
  if (dash == std::string_view::npos || !ReadNumber(stem.substr(0, dash), file.index, 10)) return std::nullopt;
  std::string_view rest = stem.substr(dash + 1);
  if (records) {
    constexpr std::string_view kRecord = "record-";
    if (rest.substr(0, kRecord.size()) != kRecord) return std::nullopt;
    rest.remove_prefix(kRecord.size());
    const std::size_t at = rest.find('-');
    if (at == std::string_view::npos || !ReadNumber(rest.substr(0, at), file.uniqueId, 16, 6) ||
        !ReadNumber(rest.substr(at + 1), file.attributes, 16, 2))
      return std::nullopt;
    return file;
  }
  constexpr std::string_view kResource = "resource-";
  if (rest.substr(0, kResource.size()) != kResource) return std::nullopt;
  rest.remove_prefix(kResource.size());
  const std::size_t at = rest.rfind('-');
  if (at == std::string_view::npos || !ReadNumber(rest.substr(at + 1), file.id, 10)) return std::nullopt;
  const std::string_view type = rest.substr(0, at);
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (type[i] == '%') {
      unsigned value = 0;
      if (i + 2 >= type.size() || !ReadNumber(type.substr(i + 1, 2), value, 16, 2)) return std::nullopt;
      file.type += static_cast<char>(value);
      i += 2;
    } else {
      file.type += type[i];
    }
  }
  if (file.type.size() != 4) return std::nullopt;
  return file;
}

// A file of the folder, whole; nullopt with why when it is no regular file,
// cannot be read or is larger than any part of a database can be.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const fs::path& path, std::string& why) {
  auto opened = filesafe::OpenRegularFile(path.string());
  if (!opened) {
    switch (opened.error()) {
      case filesafe::FileFault::Missing: why = "missing"; break;
      case filesafe::FileFault::NotAFile: why = "not a regular file"; break;
      default: why = "cannot be read"; break;
    }
    return std::nullopt;
  }
  if (opened->size > filesafe::kMaxWholeFileBytes) {
    why = "larger than 64 MB, more than a database can hold in one part";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(opened->size));
  const auto read = filesafe::ReadFully(opened->fd.Get(), bytes);
  if (!read) {
    why = "cannot be read";
    return std::nullopt;
  }
  bytes.resize(*read);
  return bytes;
}

// A time as IsoTime writes it, "YYYY-MM-DDTHH:MM:SSZ" and nothing else (no
// other offset, no fraction, a date that exists), as seconds since 1904;
// nullopt when it is not such a time or not one the header can store.
std::optional<palmdb::PalmTime> PalmTimeFromIso(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  const auto field = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(field(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(field(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(field(8, 2)))};
  if (!date.ok()) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second + palmdb::kPalmEpochOffset;
  if (seconds < 0 || seconds > 0xFFFFFFFF) return std::nullopt;
  return static_cast<palmdb::PalmTime>(seconds);
}

// The size of the file at path when it can be a file of a database folder;
// why not otherwise. Every file of the folder is judged alike, header and
// blocks as chunks: a symbolic link is followed, and must end at a regular
// file.
std::expected<std::uint64_t, std::string> FolderFileSize(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    return std::unexpected("not a regular file; a database folder holds files only");
  }
  const int error = errno;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return std::unexpected("a symbolic link that leads to no file; a database folder holds files only");
  return std::unexpected(std::string(std::strerror(error)));
}

}  // namespace

int RunUnpack(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {}, {"-d", "--folder"}, error);
  if (!parsed) return UsageError("unpack", error);
  if (parsed->positional.size() != 1) return UsageError("unpack", "unpack takes one DATABASE");
  const std::string& path = parsed->positional[0];
  std::optional<std::string> folderOption = parsed->Option("--folder");
  if (!folderOption) folderOption = parsed->Option("-d");
  const fs::path folder = folderOption ? fs::path(*folderOption) : fs::path(path).stem();
  if (folder.empty() || folder.filename() == "." || folder.filename() == "..")
    return UsageError("unpack", "'" + folder.string() + "' cannot be made as a folder: choose one with -d");

  const auto db = LoadPalmDatabase(path);
  if (!db) return kExitFailure;
  const bool records = db->GetKind() == palmdb::PalmDatabaseKind::Record;
  Json header;
  const std::string name(db->GetName().value_or(""));
  PutText(header, "name", name);
  // Bytes after the name's terminating zero (or a name without one) are kept
  // as the whole field, so that pack gives the same bytes back.
  const std::array<char, 32> field = db->GetNameField();
  const auto zero = std::find(field.begin(), field.end(), '\0');
  if (zero == field.end() || std::any_of(zero, field.end(), [](char c) { return c != '\0'; }))
    header["name_field_hex"] = Hex(std::string_view(field.data(), field.size()));
  header["kind"] = records ? "record" : "resource";
  header["attributes"] = AttributeNames(db->GetAttributes());
  header["version"] = db->GetVersion();
  header["creation_date"] = DateJson(db->GetCreationDate());
  header["modification_date"] = DateJson(db->GetModificationDate());
  header["backup_date"] = DateJson(db->GetBackupDate());
  header["modification_number"] = db->GetModificationNumber();
  PutText(header, "type", palmdb::CodeToFourChar(db->GetType()));
  PutText(header, "creator", palmdb::CodeToFourChar(db->GetCreator()));
  header["unique_id_seed"] = db->GetUniqueIdSeed();
  header["next_record_list_id"] = db->GetNextRecordListId();

  // The files go into a hidden folder beside the one named, which takes
  // its name only once every file is written: a failure or a signal leaves
  // no folder, never a part of one that pack would take for the whole.
  const auto refusal = [&](const std::string& reason) {
    Error(folder.string() + ": " + reason +
          (reason == filesafe::kAlreadyExists ? "; choose another folder with -d" : ""));
    return kExitFailure;
  };
  auto made = filesafe::NewFolder::Begin(folder.string());
  if (!made) return refusal(made.error());
  const auto fail = [&](const fs::path& file, const std::string& reason) {
    Error(file.string() + ": " + reason);
    return kExitFailure;
  };
  const auto write = [&](const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
    auto added = made->AddFile(fileName, bytes);
    return added ? std::optional<std::string>() : std::optional<std::string>(added.error());
  };
  const std::string headerText = JsonLine(header) + "\n";
  if (auto failed = write(std::string(kHeaderFile), std::vector<std::uint8_t>(headerText.begin(), headerText.end())))
    return fail(folder / kHeaderFile, *failed);
  if (auto info = db->GetAppInfo()) {
    if (auto failed = write(std::string(kAppInfoFile), *info)) return fail(folder / kAppInfoFile, *failed);
  }
  if (auto info = db->GetSortInfo()) {
    if (auto failed = write(std::string(kSortInfoFile), *info)) return fail(folder / kSortInfoFile, *failed);
  }
  const auto& chunks = db->GetChunkTable();
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::string fileName = ChunkFileName(*db, i, chunks[i]);
    if (auto failed = write(fileName, chunks[i].data)) return fail(folder / fileName, *failed);
  }
  if (auto published = made->Publish(); !published) return refusal(published.error());
  return kExitOk;
}

int RunPack(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {"--force"}, {"-o", "--output"}, error);
  if (!parsed) return UsageError("pack", error);
  if (parsed->positional.size() != 1) return UsageError("pack", "pack takes one FOLDER");
  std::optional<std::string> output = parsed->Option("--output");
  if (!output) output = parsed->Option("-o");
  if (!output) return UsageError("pack", "pack needs -o DATABASE");
  if (output->empty()) return UsageError("pack", "the DATABASE after -o is empty: name the file to write");
  const fs::path folder = parsed->positional[0];
  if (folder.empty()) return UsageError("pack", "the FOLDER is empty: name the folder that unpack wrote");
  const bool force = parsed->Has("--force");

  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    Error(folder.string() + ": " + std::strerror(errno));
    return kExitFailure;
  }
  if (!S_ISDIR(st.st_mode))
    return UsageError("pack", folder.string() + ": not a folder; pack takes the folder that unpack writes");
  // The database is made from the folder's files: written into the folder,
  // over it or over one of its files, it would change what is being read
  // and leave the folder holding what was made of it. An existing output is
  // refused here too, before anything is read; the write itself never
  // replaces a file that appears meanwhile.
  const std::string folderText = folder.string();
  if (const auto refused = OutputProblem(*output, filesafe::OutputRules::ReadingFolders(
                                                      force, {&folderText, 1}, "the folder being packed"))) {
    Error(*refused);
    return kExitFailure;
  }

  // The folder's files, every one judged alike before any is read.
  std::vector<std::string> chunkNames;
  bool hasAppInfo = false, hasSortInfo = false;
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string fileName = it->path().filename().string();
    const fs::path path = folder / fileName;
    const auto size = FolderFileSize(path);
    if (!size) {
      Error(path.string() + ": " + size.error());
      return kExitFailure;
    }
    if (fileName == kHeaderFile) continue;
    // Offsets in a database are 32 bits: parts that add up to more cannot
    // be written, so they are refused before any is read.
    total += *size;
    if (total > 0xFFFFFFFFu) {
      Error(folder.string() + ": its files add up to more than a database can hold (4 GiB)");
      return kExitFailure;
    }
    if (fileName == kAppInfoFile) {
      hasAppInfo = true;
    } else if (fileName == kSortInfoFile) {
      hasSortInfo = true;
    } else {
      chunkNames.push_back(fileName);
    }
  }
  if (ec) {
    Error(folder.string() + ": " + ec.message());
    return kExitFailure;
  }

  // The header, each field checked.
  std::string why;
  const fs::path headerPath = folder / kHeaderFile;
  const auto headerBytes = ReadWholeFile(headerPath, why);
  if (!headerBytes) {
    Error(headerPath.string() + ": " + why);
    return kExitFailure;
  }
  const auto bad = [&](const std::string& reason) {
    Error(headerPath.string() + ": " + reason);
    return kExitFailure;
  };
  const auto parsedHeader = ParseEditedJson(*headerBytes);
  if (!parsedHeader) return bad(parsedHeader.error());
  const Json& header = *parsedHeader;
  if (header.is_discarded() || !header.is_object()) return bad("not a JSON object");
  const auto text = [&](const std::string& key, std::string& out) -> std::optional<std::string> {
    // Both forms at once would leave one edit unseen.
    if (header.contains(key) && header.contains(key + "_hex"))
      return "\"" + key + "\" and \"" + key + "_hex\" are both given; remove the one that is not meant";
    if (header.contains(key) && header[key].is_string()) {
      out = header[key].get<std::string>();
      return std::nullopt;
    }
    if (header.contains(key + "_hex") && header[key + "_hex"].is_string()) {
      const auto bytes = FromHex(header[key + "_hex"].get<std::string>());
      if (!bytes) return "\"" + key + "_hex\" is not hexadecimal";
      out = *bytes;
      return std::nullopt;
    }
    return "\"" + key + "\" is missing or not text";
  };
  const auto number = [&](const Json& json, const std::string& key, std::uint64_t max,
                          std::uint64_t& out) -> std::optional<std::string> {
    if (!json.contains(key) || !json[key].is_number_unsigned() || json[key].get<std::uint64_t>() > max)
      return "\"" + key + "\" is missing or not a whole number from 0 to " + std::to_string(max);
    out = json[key].get<std::uint64_t>();
    return std::nullopt;
  };
  std::string name, type, creator;
  for (auto [key, out] : {std::pair<const char*, std::string*>{"type", &type}, {"creator", &creator}}) {
    if (auto problem = text(key, *out)) return bad(*problem);
  }
  // The name is "name" (or "name_hex"), or the whole field where unpack kept
  // it as "name_field_hex". When both are there they must give one name, so
  // that an edit of either is never dropped for the other.
  const bool named = header.contains("name") || header.contains("name_hex");
  if (named || !header.contains("name_field_hex")) {
    if (auto problem = text("name", name)) return bad(*problem);
  }
  std::optional<std::array<char, 32>> nameField;
  if (header.contains("name_field_hex")) {
    const auto bytes =
        header["name_field_hex"].is_string() ? FromHex(header["name_field_hex"].get<std::string>()) : std::nullopt;
    if (!bytes || bytes->size() != 32) return bad("\"name_field_hex\" is not 32 bytes in hexadecimal");
    nameField.emplace();
    std::copy(bytes->begin(), bytes->end(), nameField->begin());
    const std::string fieldName(nameField->begin(), std::find(nameField->begin(), nameField->end(), '\0'));
    if (named && fieldName != name) {
      const std::string key = header.contains("name") && header["name"].is_string() ? "name" : "name_hex";
      return bad("\"" + key + "\" and \"name_field_hex\" give different names; remove \"name_field_hex\" to keep \"" +
                 key + "\", or \"" + key + "\" to keep \"name_field_hex\"");
    }
  } else if (name.size() > 31) {
    return bad("\"name\" is longer than 31 bytes");
  }
  if (type.size() != 4 || creator.size() != 4) return bad("\"type\" and \"creator\" must be four bytes each");
  if (!header.contains("kind") || !header["kind"].is_string() ||
      (header["kind"] != "record" && header["kind"] != "resource"))
    return bad("\"kind\" is missing or neither \"record\" nor \"resource\"");
  const bool records = header["kind"] == "record";
  std::uint16_t attributes = 0;
  if (!header.contains("attributes") || !header["attributes"].is_array()) return bad("\"attributes\" is missing or not a list");
  for (const Json& a : header["attributes"]) {
    // A value that is not text is not echoed: it may be a nest of lists.
    if (!a.is_string()) return bad("\"attributes\" holds a value that is not a name");
    const std::optional<std::uint16_t> bit = AttributeBit(a.get<std::string>());
    if (!bit) return bad("\"attributes\" holds \"" + a.get<std::string>() + "\", which is not an attribute");
    attributes = static_cast<std::uint16_t>(attributes | *bit);
  }
  if (((attributes & palmdb::dmHdrAttrResDB) != 0) == records)
    return bad(records ? "a record database cannot have the attribute resdb" : "a resource database has the attribute resdb");
  std::uint64_t version = 0, modificationNumber = 0, seed = 0, nextList = 0;
  if (auto p = number(header, "version", 0xFFFF, version)) return bad(*p);
  if (auto p = number(header, "modification_number", 0xFFFFFFFF, modificationNumber)) return bad(*p);
  if (auto p = number(header, "unique_id_seed", 0xFFFFFFFF, seed)) return bad(*p);
  if (auto p = number(header, "next_record_list_id", 0xFFFFFFFF, nextList)) return bad(*p);
  // A date is "iso" or "stored", or both when they give the same time (as
  // unpack writes them), so that an edit of either is never dropped for the
  // other. A null "iso" is the date never set, stored as 0.
  std::uint64_t dates[3] = {};
  const char* dateKeys[] = {"creation_date", "modification_date", "backup_date"};
  for (int i = 0; i < 3; ++i) {
    const std::string key = dateKeys[i];
    if (!header.contains(key) || !header[key].is_object())
      return bad("\"" + key + "\" is missing or not an object with \"iso\" or \"stored\"");
    const Json& date = header[key];
    std::optional<std::uint64_t> stored, fromIso;
    if (date.contains("stored")) {
      if (auto p = number(date, "stored", 0xFFFFFFFF, dates[i])) return bad(key + ": " + *p);
      stored = dates[i];
    }
    if (date.contains("iso")) {
      const Json& iso = date["iso"];
      if (iso.is_null()) {
        fromIso = 0;
      } else if (const auto time = iso.is_string() ? PalmTimeFromIso(iso.get<std::string>()) : std::nullopt) {
        fromIso = *time;
      } else {
        return bad(key + ": \"iso\" is neither null nor a time YYYY-MM-DDTHH:MM:SSZ from 1904-01-01T00:00:00Z to " +
                   "2040-02-06T06:28:15Z");
      }
    }
    if (!stored && !fromIso) return bad("\"" + key + "\" has neither \"iso\" nor \"stored\"");
    if (stored && fromIso && *stored != *fromIso) {
      const std::string iso = date["iso"].is_null() ? "null" : date["iso"].get<std::string>();
      return bad(key + ": \"iso\" " + iso + " and \"stored\" " + std::to_string(*stored) +
                 " give different times; remove \"stored\" to keep \"iso\", or \"iso\" to keep \"stored\"");
    }
    dates[i] = stored ? *stored : *fromIso;
  }

  // The chunk files, in the order of their index.
  std::vector<ChunkFile> files;
  for (const std::string& fileName : chunkNames) {
    std::optional<ChunkFile> file = ParseChunkFileName(fileName, records);
    if (!file) {
      Error((folder / fileName).string() + ": not a chunk file's name for a " + (records ? "record" : "resource") +
            " database (" + (records ? "NNNNN-record-UUUUUU-AA.bin" : "NNNNN-resource-TYPE-ID.bin") + ")");
      return kExitFailure;
    }
    files.push_back(std::move(*file));
  }
  if (files.size() > palmdb::kMaxChunks) {
    Error(folder.string() + ": " + std::to_string(files.size()) + " chunks; a database holds at most 65535");
    return kExitFailure;
  }
  std::sort(files.begin(), files.end(), [](const ChunkFile& a, const ChunkFile& b) {
    return a.index != b.index ? a.index < b.index : a.name < b.name;
  });
  // Each record has a unique id of its own, but 0, the id of a record that
  // was never given one: databases made away from the handheld hold several.
  std::map<std::uint32_t, const ChunkFile*> owners;
  for (const ChunkFile& file : files) {
    if (!records || file.uniqueId == 0) continue;
    const auto [owner, first] = owners.emplace(file.uniqueId, &file);
    if (!first) {
      Error((folder / file.name).string() + ": has the unique id of " + owner->second->name +
            "; each record's unique id is its own");
      return kExitFailure;
    }
  }

  palmdb::PalmDatabase db(*output, records ? palmdb::PalmDatabaseKind::Record : palmdb::PalmDatabaseKind::Resource);
  if (!db.Open(true, false, true)) {
    Error(*output + ": " + db.GetLastError());
    return kExitFailure;
  }
  if (nameField) {
    db.SetNameField(*nameField);
  } else {
    db.SetName(name);
  }
  db.SetType(type);  // four bytes each, checked above
  db.SetCreator(creator);
  db.SetAttributes(attributes);
  db.SetVersion(static_cast<std::uint16_t>(version));
  db.SetCreationDate(static_cast<palmdb::PalmTime>(dates[0]));
  db.SetBackupDate(static_cast<palmdb::PalmTime>(dates[2]));
  db.SetModificationNumber(static_cast<std::uint32_t>(modificationNumber));
  db.SetUniqueIdSeed(static_cast<std::uint32_t>(seed));
  db.SetNextRecordListId(static_cast<std::uint32_t>(nextList));
  for (auto [fileName, isApp, present] :
       {std::tuple{kAppInfoFile, true, hasAppInfo}, std::tuple{kSortInfoFile, false, hasSortInfo}}) {
    if (!present) continue;
    const fs::path file = folder / fileName;
    const auto bytes = ReadWholeFile(file, why);
    if (!bytes) {
      Error(file.string() + ": " + why);
      return kExitFailure;
    }
    if (!(isApp ? db.SetAppInfo(*bytes) : db.SetSortInfo(*bytes))) {
      Error(file.string() + ": " + db.GetLastError());
      return kExitFailure;
    }
  }
  for (const ChunkFile& file : files) {
    const fs::path path = folder / file.name;
    const auto bytes = ReadWholeFile(path, why);
    if (!bytes) {
      Error(path.string() + ": " + why);
      return kExitFailure;
    }
    bool added = false;
    if (records) {
      added = db.AddRecord(file.uniqueId, *bytes, file.attributes, 0xFFFF, false);
    } else if (db.HasResource(file.type, file.id)) {
      Error(path.string() + ": a second resource " + file.type + " " + std::to_string(file.id));
      return kExitFailure;
    } else {
      std::uint16_t id = file.id;
      added = db.AddResource(file.type, id, *bytes, false, false);
    }
    if (!added) {
      Error(path.string() + ": " + (db.GetLastError().empty() ? "cannot be added" : db.GetLastError()));
      return kExitFailure;
    }
  }
  // Set last: the date the header names, not the time of this write.
  db.SetModificationDate(static_cast<palmdb::PalmTime>(dates[1]));
  return SavePalmDatabase(db, force ? palmdb::ExistingFile::Replace : palmdb::ExistingFile::Keep);
}

}  // namespace cli
