#include "palm_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include "attribute_names.h"
#include "byteio/hex_text.h"
#include "filesafe/regular_file.h"
#include "filesafe/resumed_io.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// A text field: the text itself where it is printable ASCII, else its bytes
// in hex under KEY_hex, so that any bytes come back as they were.
void PutText(Json& json, const std::string& key, const std::string& bytes) {
  if (Printable(bytes)) {
    json[key] = bytes;
  } else {
    json[key + "_hex"] = byteio::HexText(bytes);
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

template <typename T>
bool ReadNumber(std::string_view text, T& value, int base, std::size_t digits = 0) {
  if (text.empty() || (digits != 0 && text.size() != digits)) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc{} && end == text.data() + text.size();
}

std::unexpected<std::string> Bad(std::string reason) { return std::unexpected(std::move(reason)); }

}  // namespace

Json HeaderToJson(const palmdb::PalmDatabase& db) {
  Json header;
  PutText(header, "name", std::string(db.GetName().value_or("")));
  // Bytes after the name's terminating zero (or a name without one) are kept
  // as the whole field, so that pack gives the same bytes back.
  const std::array<char, 32> field = db.GetNameField();
  const auto zero = std::find(field.begin(), field.end(), '\0');
  if (zero == field.end() || std::any_of(zero, field.end(), [](char c) { return c != '\0'; }))
    header["name_field_hex"] = byteio::HexText(std::string_view(field.data(), field.size()));
  header["kind"] = db.GetKind() == palmdb::PalmDatabaseKind::Record ? "record" : "resource";
  PutText(header, "type", palmdb::CodeToFourChar(db.GetType()));
  PutText(header, "creator", palmdb::CodeToFourChar(db.GetCreator()));
  header["attributes"] = AttributeNames(db.GetAttributes());
  header["version"] = db.GetVersion();
  header["creation_date"] = DateJson(db.GetCreationDate());
  header["modification_date"] = DateJson(db.GetModificationDate());
  header["backup_date"] = DateJson(db.GetBackupDate());
  header["modification_number"] = db.GetModificationNumber();
  header["unique_id_seed"] = db.GetUniqueIdSeed();
  header["next_record_list_id"] = db.GetNextRecordListId();
  return header;
}

std::expected<PalmHeader, std::string> HeaderFromJson(const Json& header) {
  if (header.is_discarded() || !header.is_object()) return Bad("not a JSON object");
  PalmHeader result;
  const auto text = [&](const std::string& key, std::string& out) -> std::optional<std::string> {
    // Both forms at once would leave one edit unseen.
    if (header.contains(key) && header.contains(key + "_hex"))
      return "\"" + key + "\" and \"" + key + "_hex\" are both given; remove the one that is not meant";
    if (header.contains(key) && header[key].is_string()) {
      out = header[key].get<std::string>();
      return std::nullopt;
    }
    if (header.contains(key + "_hex") && header[key + "_hex"].is_string()) {
      const auto bytes = byteio::BytesFromHex(header[key + "_hex"].get<std::string>());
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
    if (auto problem = text(key, *out)) return Bad(*problem);
  }
  // The name is "name" (or "name_hex"), or the whole field where unpack kept
  // it as "name_field_hex". When both are there they must give one name, so
  // that an edit of either is never dropped for the other.
  const bool named = header.contains("name") || header.contains("name_hex");
  if (named || !header.contains("name_field_hex")) {
    if (auto problem = text("name", name)) return Bad(*problem);
  }
  std::optional<std::array<char, 32>> nameField;
  if (header.contains("name_field_hex")) {
    const auto bytes =
        header["name_field_hex"].is_string() ? byteio::BytesFromHex(header["name_field_hex"].get<std::string>()) : std::nullopt;
    if (!bytes || bytes->size() != 32) return Bad("\"name_field_hex\" is not 32 bytes in hexadecimal");
    nameField.emplace();
    std::copy(bytes->begin(), bytes->end(), nameField->begin());
    const std::string fieldName(nameField->begin(), std::find(nameField->begin(), nameField->end(), '\0'));
    if (named && fieldName != name) {
      const std::string key = header.contains("name") && header["name"].is_string() ? "name" : "name_hex";
      return Bad("\"" + key + "\" and \"name_field_hex\" give different names; remove \"name_field_hex\" to keep \"" +
                 key + "\", or \"" + key + "\" to keep \"name_field_hex\"");
    }
  } else if (name.size() > 31) {
    return Bad("\"name\" is longer than 31 bytes");
  }
  if (type.size() != 4 || creator.size() != 4) return Bad("\"type\" and \"creator\" must be four bytes each");
  if (!header.contains("kind") || !header["kind"].is_string() ||
      (header["kind"] != "record" && header["kind"] != "resource"))
    return Bad("\"kind\" is missing or neither \"record\" nor \"resource\"");
  const bool records = header["kind"] == "record";
  std::uint16_t attributes = 0;
  if (!header.contains("attributes") || !header["attributes"].is_array()) return Bad("\"attributes\" is missing or not a list");
  for (const Json& a : header["attributes"]) {
    // A value that is not text is not echoed: it may be a nest of lists.
    if (!a.is_string()) return Bad("\"attributes\" holds a value that is not a name");
    const std::optional<std::uint16_t> bit = AttributeBit(a.get<std::string>());
    if (!bit) return Bad("\"attributes\" holds \"" + a.get<std::string>() + "\", which is not an attribute");
    attributes = static_cast<std::uint16_t>(attributes | *bit);
  }
  if (((attributes & palmdb::dmHdrAttrResDB) != 0) == records)
    return Bad(records ? "a record database cannot have the attribute resdb" : "a resource database has the attribute resdb");
  std::uint64_t version = 0, modificationNumber = 0, seed = 0, nextList = 0;
  if (auto p = number(header, "version", 0xFFFF, version)) return Bad(*p);
  if (auto p = number(header, "modification_number", 0xFFFFFFFF, modificationNumber)) return Bad(*p);
  if (auto p = number(header, "unique_id_seed", 0xFFFFFFFF, seed)) return Bad(*p);
  if (auto p = number(header, "next_record_list_id", 0xFFFFFFFF, nextList)) return Bad(*p);
  // A date is "iso" or "stored", or both when they give the same time (as
  // unpack writes them), so that an edit of either is never dropped for the
  // other. A null "iso" is the date never set, stored as 0.
  std::uint64_t dates[3] = {};
  const char* dateKeys[] = {"creation_date", "modification_date", "backup_date"};
  for (int i = 0; i < 3; ++i) {
    const std::string key = dateKeys[i];
    if (!header.contains(key) || !header[key].is_object())
      return Bad("\"" + key + "\" is missing or not an object with \"iso\" or \"stored\"");
    const Json& date = header[key];
    std::optional<std::uint64_t> stored, fromIso;
    if (date.contains("stored")) {
      if (auto p = number(date, "stored", 0xFFFFFFFF, dates[i])) return Bad(key + ": " + *p);
      stored = dates[i];
    }
    if (date.contains("iso")) {
      const Json& iso = date["iso"];
      if (iso.is_null()) {
        fromIso = 0;
      } else if (const auto time = iso.is_string() ? PalmTimeFromIso(iso.get<std::string>()) : std::nullopt) {
        fromIso = *time;
      } else {
        return Bad(key + ": \"iso\" is neither null nor a time YYYY-MM-DDTHH:MM:SSZ from 1904-01-01T00:00:00Z to " +
                   "2040-02-06T06:28:15Z");
      }
    }
    if (!stored && !fromIso) return Bad("\"" + key + "\" has neither \"iso\" nor \"stored\"");
    if (stored && fromIso && *stored != *fromIso) {
      const std::string iso = date["iso"].is_null() ? "null" : date["iso"].get<std::string>();
      return Bad(key + ": \"iso\" " + iso + " and \"stored\" " + std::to_string(*stored) +
                 " give different times; remove \"stored\" to keep \"iso\", or \"iso\" to keep \"stored\"");
    }
    dates[i] = stored ? *stored : *fromIso;
  }

  result.records = records;
  palmdb::PalmDatabaseHeader& fields = result.fields;
  if (nameField) {
    fields.name = *nameField;
  } else {
    std::copy(name.begin(), name.end(), fields.name.begin());  // at most 31 bytes, checked above
  }
  fields.type = *palmdb::FourCharToCode(type);  // four bytes each, checked above
  fields.creator = *palmdb::FourCharToCode(creator);
  fields.attributes = attributes;
  fields.version = static_cast<std::uint16_t>(version);
  fields.creationDate = static_cast<palmdb::PalmTime>(dates[0]);
  fields.modificationDate = static_cast<palmdb::PalmTime>(dates[1]);
  fields.lastBackupDate = static_cast<palmdb::PalmTime>(dates[2]);
  fields.modificationNumber = static_cast<std::uint32_t>(modificationNumber);
  fields.uniqueIdSeed = static_cast<std::uint32_t>(seed);
  fields.nextRecordListId = static_cast<std::uint32_t>(nextList);
  return result;
}

void SetHeader(palmdb::PalmDatabase& db, const PalmHeader& header) {
  const palmdb::PalmDatabaseHeader& fields = header.fields;
  db.SetNameField(fields.name);
  db.SetType(fields.type);
  db.SetCreator(fields.creator);
  db.SetAttributes(fields.attributes);
  db.SetVersion(fields.version);
  db.SetCreationDate(fields.creationDate);
  db.SetBackupDate(fields.lastBackupDate);
  db.SetModificationNumber(fields.modificationNumber);
  db.SetUniqueIdSeed(fields.uniqueIdSeed);
  db.SetNextRecordListId(fields.nextRecordListId);
  // Last: the date the header names, not the time of this change.
  db.SetModificationDate(fields.modificationDate);
}

std::string ChunkFileName(bool records, std::size_t index, const palmdb::PalmChunk& chunk) {
  char text[64];
  if (records) {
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

std::string_view ChunkFileShape(bool records) {
  return records ? "NNNNN-record-UUUUUU-AA.bin" : "NNNNN-resource-TYPE-ID.bin";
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

std::expected<std::vector<std::uint8_t>, std::string> ReadFolderFile(const fs::path& path) {
  const std::string name = path.string();
  auto opened = filesafe::OpenRegularFile(name);
  if (!opened) {
    const int error = errno;  // as the refusal left it
    return std::unexpected(filesafe::FileFaultText(opened.error(), name, error));
  }
  if (opened->size > filesafe::kMaxWholeFileBytes) {
    return std::unexpected(std::string("larger than 64 MB, more than a database can hold in one part"));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(opened->size));
  const auto read = filesafe::ReadFully(opened->fd.Get(), bytes);
  if (!read) return std::unexpected(std::string("cannot be read"));
  bytes.resize(*read);
  return bytes;
}

}  // namespace cli
