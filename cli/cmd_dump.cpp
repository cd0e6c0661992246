#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "args.h"
#include "command.h"
#include "interrupt.h"
#include "json_text.h"
#include "palm_file.h"
#include "palmdb/palm_database.h"

namespace cli {

std::optional<std::string> CheckReadableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::string(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return std::string("is a folder, not a file");
  if (!S_ISREG(st.st_mode)) return std::string("is not a regular file");
  if (st.st_size == 0) return std::string("the file is empty");
  return std::nullopt;
}

std::optional<palmdb::PalmDatabaseKind> LoadableKind(const std::string& path, std::string& why) {
  if (auto problem = CheckReadableFile(path)) {
    why = *problem;
    return std::nullopt;
  }
  const palmdb::PalmDatabase probe(path, palmdb::PalmDatabaseKind::Detect);
  if (probe.GetKind() == palmdb::PalmDatabaseKind::Unknown) {
    why = "not a Palm database (too short for a header, and the name does not end in .pdb, .prc or .pqa)";
    return std::nullopt;
  }
  return probe.GetKind();
}

std::unique_ptr<palmdb::PalmDatabase> LoadPalmDatabase(const std::string& path, std::string& why) {
  const auto kind = LoadableKind(path, why);
  if (!kind) return nullptr;
  auto db = std::make_unique<palmdb::PalmDatabase>(path, *kind);
  if (!db->Open(false, false, false)) {
    why = db->GetLastError().empty() ? "cannot be loaded" : db->GetLastError();
    return nullptr;
  }
  return db;
}

namespace {

// A four-character code as its four bytes, big-endian, as the file holds it.
std::string CodeText(std::uint32_t code) {
  return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
          static_cast<char>(code)};
}

// The header and the list of chunks (without their bytes) as one JSON object.
void DumpJson(const palmdb::PalmDatabase& db) {
  const bool resources = db.GetKind() == palmdb::PalmDatabaseKind::Resource;
  const std::optional<std::string> name = db.GetName();
  std::printf("{\"name\":%s,\"kind\":\"%s\",\"type\":%s,\"creator\":%s,\"attributes\":%u,\"version\":%u,"
              "\"creation\":%u,\"modification\":%u,\"backup\":%u,\"modification_number\":%u,\"chunks\":[",
              name ? JsonString(*name).c_str() : "null", resources ? "resource" : "record",
              JsonString(CodeText(db.GetType())).c_str(), JsonString(CodeText(db.GetCreator())).c_str(),
              db.GetAttributes(), db.GetVersion(), db.GetCreationDate(), db.GetModificationDate(), db.GetBackupDate(),
              db.GetModificationNumber());
  for (std::uint32_t i = 0; i < db.GetChunkCount(); ++i) {
    const char* comma = i == 0 ? "" : ",";
    if (resources) {
      if (const auto r = db.GetResourceAt(i)) {
        std::printf("%s{\"type\":%s,\"id\":%u,\"size\":%zu}", comma, JsonString(r->type).c_str(), r->id,
                    r->data.size());
      }
    } else if (const auto r = db.GetRecordAt(i)) {
      std::printf("%s{\"unique_id\":%u,\"attributes\":%u,\"size\":%zu}", comma, r->uniqueId, r->attributes,
                  r->data.size());
    }
  }
  std::printf("]}\n");
}

}  // namespace

int RunDump(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {"--chunks", "--truncate", "--json"}, {}, error);
  if (!parsed) return UsageError("dump", error);
  if (parsed->positional.size() != 1) return UsageError("dump", "dump takes one FILE");
  const std::string& path = parsed->positional[0];

  std::string why;
  const auto db = LoadPalmDatabase(path, why);
  if (!db) {
    Error(path + ": " + why);
    return kExitFailure;
  }
  if (parsed->Has("--json")) {
    DumpJson(*db);
  } else {
    db->Dump(stdout, parsed->Has("--chunks"), parsed->Has("--truncate"));
  }
  db->CloseWithoutSaving();
  if (std::fflush(stdout) != 0) {
    Error(std::string("cannot write the listing: ") + std::strerror(errno));
    return kExitFailure;
  }
  return kExitOk;
}

int RunCopy(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {}, {}, error);
  if (!parsed) return UsageError("copy", error);
  if (parsed->positional.size() != 2) return UsageError("copy", "copy takes SOURCE and DESTINATION");
  const std::string& source = parsed->positional[0];
  const std::string& destination = parsed->positional[1];

  PrepareForWriting();
  std::string why;
  const auto kind = LoadableKind(source, why);
  if (!kind) {
    Error(source + ": " + why);
    return kExitFailure;
  }
  // The chunks go from file to file: a copy never holds the database.
  const auto copied = palmdb::PalmDatabase::CopyFile(source, *kind, destination);
  if (!copied) {
    const palmdb::CopyFailure& failure = copied.error();
    if (failure.loading) {
      Error(source + ": " + (failure.reason.empty() ? "cannot be loaded" : failure.reason));
    } else {
      Error(destination + ": " + (failure.reason.empty() ? "cannot be written" : failure.reason));
    }
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace cli
