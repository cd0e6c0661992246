#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "args.h"
#include "command.h"
#include "interrupt.h"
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

std::unique_ptr<palmdb::PalmDatabase> LoadPalmDatabase(const std::string& path, std::string& why) {
  if (auto problem = CheckReadableFile(path)) {
    why = *problem;
    return nullptr;
  }
  auto db = std::make_unique<palmdb::PalmDatabase>(path, palmdb::PalmDatabaseKind::Detect);
  if (db->GetKind() == palmdb::PalmDatabaseKind::Unknown) {
    why = "not a Palm database (too short for a header, and the name does not end in .pdb, .prc or .pqa)";
    return nullptr;
  }
  if (!db->Open(false, false, false)) {
    why = db->GetLastError().empty() ? "cannot be loaded" : db->GetLastError();
    return nullptr;
  }
  return db;
}

int RunDump(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {"--chunks", "--truncate"}, {}, error);
  if (!parsed) return UsageError("dump", error);
  if (parsed->positional.size() != 1) return UsageError("dump", "dump takes one FILE");
  const std::string& path = parsed->positional[0];

  std::string why;
  const auto db = LoadPalmDatabase(path, why);
  if (!db) {
    Error(path + ": " + why);
    return kExitFailure;
  }
  db->Dump(stdout, parsed->Has("--chunks"), parsed->Has("--truncate"));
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
  const auto db = LoadPalmDatabase(source, why);
  if (!db) {
    Error(source + ": " + why);
    return kExitFailure;
  }
  const auto copy = db->SaveCopyAs(destination);
  if (!copy) {
    Error(destination + ": " + (db->GetLastError().empty() ? "cannot be written" : db->GetLastError()));
    return kExitFailure;
  }
  db->CloseWithoutSaving();
  return kExitOk;
}

}  // namespace cli
