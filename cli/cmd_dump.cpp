/*
 * Lists a Palm database as text or JSON, copies one to a new file, and holds the checking, loading
 * and saving steps that other commands share. A path is checked on disk first, then probed for
 * whether it holds records or resources, and only then opened with the kind found. The dump opens
 * the database and walks its chunk table; the copy stops at the kind and hands both paths on.
 * Loading and saving print their own errors, so their callers only pass on an exit status.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "args.h"
#include "command.h"
#include "json_text.h"
#include "palm_folder.h"
#include "palm_file.h"
#include "write_policy.h"
#include "palmdb/palm_database.h"

namespace cli {

// Returns the problem, so nullopt is the good answer, the reverse of LoadableKind. Only what stat
// reports is judged, through symbolic links: a link to a folder counts as a folder, and a file
// without read permission passes here and fails later, when it is opened.
std::optional<std::string> CheckReadableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::string(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return std::string("is a folder, not a file");
  if (!S_ISREG(st.st_mode)) return std::string("is not a regular file");
  if (st.st_size == 0) return std::string("the file is empty");
  return std::nullopt;
}

// Sets why only when it returns nullopt. The probe is asked for its kind and never opened, so a
// kind returned here does not yet mean that the contents will load.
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

// Returns null after printing one error line, so callers must not print another. The reason comes
// from LoadableKind or, when the kind was found but opening failed, from the database itself.
std::unique_ptr<palmdb::PalmDatabase> LoadPalmDatabase(const std::string& path) {
  std::string why;
  if (const auto kind = LoadableKind(path, why)) {
    auto db = std::make_unique<palmdb::PalmDatabase>(path, *kind);
    if (db->Open(false, false, false)) return db;
    why = db->GetLastError().empty() ? "cannot be loaded" : db->GetLastError();
  }
  Error(path + ": " + why);
  return nullptr;
}

// Closes db whether or not the save worked. The message is built before the close, while the
// database's last error still belongs to the save.
int SavePalmDatabase(palmdb::PalmDatabase& db, palmdb::ExistingFile existing) {
  const bool saved = db.Save(existing);
  if (!saved) Error(WriteFailure(db.GetPath(), db.GetLastError().empty() ? "cannot be written" : db.GetLastError()));
  db.CloseWithoutSaving();
  return saved ? kExitOk : kExitFailure;
}

namespace {

// The header, as unpack's header.json gives it, and the list of every chunk
// (without its bytes) as one JSON object. The chunk table is read as it
// stands, so a chunk of length 0 (an empty record is an ordinary thing) is
// listed with size 0 like any other.
void DumpJson(const palmdb::PalmDatabase& db) {
  // One kind holds for the whole table and decides which entry of a chunk is meaningful:
  // resourceEntry or recordEntry.
  const bool resources = db.GetKind() == palmdb::PalmDatabaseKind::Resource;
  Json chunks = Json::array();
  for (const palmdb::PalmChunk& chunk : db.GetChunkTable()) {
    if (resources) {
      chunks.push_back({{"type", palmdb::CodeToFourChar(chunk.resourceEntry.type)},
                        {"id", chunk.resourceEntry.id},
                        {"size", chunk.data.size()}});
    } else {
      chunks.push_back({{"unique_id", palmdb::UnpackUniqueId(chunk.recordEntry.uniqueId)},
                        {"attributes", chunk.recordEntry.attributes},
                        {"size", chunk.data.size()}});
    }
  }
  Json listing = HeaderToJson(db);
  listing["chunks"] = std::move(chunks);
  std::printf("%s\n", JsonLine(listing).c_str());
}

}  // namespace

int RunDump(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {"--chunks", "--truncate", "--json"}, {}, error);
  if (!parsed) return UsageError("dump", error);
  if (parsed->positional.size() != 1) return UsageError("dump", "dump takes one FILE");
  const std::string& path = parsed->positional[0];

  const auto db = LoadPalmDatabase(path);
  if (!db) return kExitFailure;
  if (parsed->Has("--json")) {
    DumpJson(*db);
  } else {
    db->Dump(stdout, parsed->Has("--chunks"), parsed->Has("--truncate"));
  }
  db->CloseWithoutSaving();
  // Output to stdout is buffered, so a full disk may show only at this flush; without the check a
  // listing cut short would end with status 0.
  if (std::fflush(stdout) != 0) {
    Error(std::string("cannot write the listing: ") + std::strerror(errno));
    return kExitFailure;
  }
  return kExitOk;
}

int RunCopy(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {"--force"}, {}, error);
  if (!parsed) return UsageError("copy", error);
  if (parsed->positional.size() != 2) return UsageError("copy", "copy takes SOURCE and DESTINATION");
  const std::string& source = parsed->positional[0];
  const std::string& destination = parsed->positional[1];
  const bool force = parsed->Has("--force");

  std::string why;
  const auto kind = LoadableKind(source, why);
  if (!kind) {
    Error(source + ": " + why);
    return kExitFailure;
  }
  // The destination is never the source (a copy leaves out the empty
  // chunks, so the source would lose them), and an existing one is replaced
  // only with --force.
  if (const auto refused = OutputProblem(destination, filesafe::OutputRules::ReadingFiles(
                                                          force, {&source, 1}, "the database being copied"))) {
    Error(*refused);
    return kExitFailure;
  }
  // The chunks go from file to file: a copy never holds the database.
  const auto copied = palmdb::PalmDatabase::CopyFile(
      source, *kind, destination, force ? palmdb::ExistingFile::Replace : palmdb::ExistingFile::Keep);
  if (!copied) {
    const palmdb::CopyFailure& failure = copied.error();
    // One call both reads and writes, so loading tells which path the message must name: the
    // source when reading failed, the destination otherwise.
    if (failure.loading) {
      Error(source + ": " + (failure.reason.empty() ? "cannot be loaded" : failure.reason));
    } else {
      Error(WriteFailure(destination, failure.reason.empty() ? "cannot be written" : failure.reason));
    }
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace cli
