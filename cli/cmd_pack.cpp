// quavette unpack and pack: a Palm database as a folder of files, and back
// (the folder's form is palm_folder.h's). pack orders the chunk files by
// their index, and takes each chunk's identity from its name, so a folder
// edited by hand packs into what the edit says.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "args.h"
#include "command.h"
#include "edited_json.h"
#include "filesafe/file_policy.h"
#include "filesafe/new_folder.h"
#include "json_text.h"
#include "palm_folder.h"
#include "palm_file.h"
#include "palmdb/palm_database.h"
#include "write_policy.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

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
  if (folder.empty() || folder.filename() == "." || folder.filename() == "..") {
    const std::string named = folder.string();
    return UsageError("unpack", "'" + named + "' cannot be made as a folder: choose one with -d");
  }

  const auto db = LoadPalmDatabase(path);
  if (!db) return kExitFailure;
  const bool records = db->GetKind() == palmdb::PalmDatabaseKind::Record;
  const Json header = HeaderToJson(*db);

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
    const std::string fileName = ChunkFileName(records, i, chunks[i]);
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
  const fs::path headerPath = folder / kHeaderFile;
  const auto headerBytes = ReadFolderFile(headerPath);
  if (!headerBytes) {
    Error(headerPath.string() + ": " + headerBytes.error());
    return kExitFailure;
  }
  const auto parsedHeader = ParseEditedJson(*headerBytes);
  const auto header = parsedHeader ? HeaderFromJson(*parsedHeader) : std::unexpected(parsedHeader.error());
  if (!header) {
    Error(headerPath.string() + ": " + header.error());
    return kExitFailure;
  }
  const bool records = header->records;

  // The chunk files, in the order of their index.
  std::vector<ChunkFile> files;
  for (const std::string& fileName : chunkNames) {
    std::optional<ChunkFile> file = ParseChunkFileName(fileName, records);
    if (!file) {
      Error((folder / fileName).string() + ": not a chunk file's name for a " + (records ? "record" : "resource") +
            " database (" + std::string(ChunkFileShape(records)) + ")");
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
  SetHeader(db, *header);
  for (auto [fileName, isApp, present] :
       {std::tuple{kAppInfoFile, true, hasAppInfo}, std::tuple{kSortInfoFile, false, hasSortInfo}}) {
    if (!present) continue;
    const fs::path file = folder / fileName;
    const auto bytes = ReadFolderFile(file);
    if (!bytes) {
      Error(file.string() + ": " + bytes.error());
      return kExitFailure;
    }
    if (!(isApp ? db.SetAppInfo(*bytes) : db.SetSortInfo(*bytes))) {
      Error(file.string() + ": " + db.GetLastError());
      return kExitFailure;
    }
  }
  for (const ChunkFile& file : files) {
    const fs::path path = folder / file.name;
    const auto bytes = ReadFolderFile(path);
    if (!bytes) {
      Error(path.string() + ": " + bytes.error());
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
  // Again last: the date the header names, not the time the chunks were added.
  db.SetModificationDate(header->fields.modificationDate);
  return SavePalmDatabase(db, force ? palmdb::ExistingFile::Replace : palmdb::ExistingFile::Keep);
}

}  // namespace cli
