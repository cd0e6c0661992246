#include "filesafe/new_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "filesafe/file_policy.h"
#include "filesafe/resumed_io.h"
#include "filesafe/termination.h"
#include "filesafe/unique_fd.h"
#include "temp_names.h"

namespace filesafe {

namespace {

constexpr int kNameAttempts = 100;

// Errors that say a file system does not offer an exclusive rename at all.
bool RenameNotOffered(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// Errors that say a file system renames no folders at all (fusefat).
bool FolderRenameNotOffered(int error) { return RenameNotOffered(error) || error == EPERM || error == EXDEV; }

// Moves the files of work, one by one, into the folder claimed at target,
// which stays listed as a temporary until every file is in it; then work
// goes. 0 or the error; on failure target goes with what was moved.
int MoveFilesInto(const std::string& work, const std::string& target, PendingName& claim) {
  // The names are listed first and moved after, so that no name is passed
  // over by a listing that changes under it. They are the files this
  // process made there, so the list is bounded.
  std::vector<std::string> names;
  int error = 0;
  if (DIR* dir = ::opendir(work.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  } else {
    error = errno;
  }
  for (const std::string& name : names) {
    if (error != 0) break;
    if (::rename((work + "/" + name).c_str(), (target + "/" + name).c_str()) != 0) error = errno;
  }
  TerminationSignalsBlocked quiet;
  if (error != 0) {
    RemoveFolderAndFiles(target.c_str());
  } else {
    struct stat st {};
    if (::stat(work.c_str(), &st) == 0) ::chmod(target.c_str(), st.st_mode & 07777);
    // Empty now, unless the file system left something of its own behind
    // (fusefat leaves stray names after renames); the folder is ours either way.
    RemoveFolderAndFiles(work.c_str());
  }
  claim.Forget();
  return error;
}

// Gives work the name target where the file system has no exclusive rename:
// an empty folder is claimed there exclusively (a folder that took the name
// first makes the claim fail and is never touched), and work is renamed
// over it, or where folders cannot be renamed, its files are moved into it.
// 0 or the error; a claim is removed again only while it is still ours.
int PublishOverClaimedFolder(const std::string& work, const std::string& target, PendingName& claim) {
  std::optional<FileIdentity> claimed;
  {
    TerminationSignalsBlocked quiet;
    if (::mkdir(target.c_str(), 0700) != 0) return errno;
    claim.RememberFolder(target);
    claimed = IdentifyFile(target);
    if (::rename(work.c_str(), target.c_str()) == 0) {
      claim.Forget();
      return 0;
    }
  }
  const int error = errno;
  if (FolderRenameNotOffered(error)) return MoveFilesInto(work, target, claim);
  TerminationSignalsBlocked quiet;
  const std::optional<FileIdentity> now = IdentifyFile(target);
  if (claimed && now && now->SameFile(*claimed)) ::rmdir(target.c_str());
  claim.Forget();
  return error;
}

}  // namespace

std::expected<NewFolder, std::string> NewFolder::Begin(const std::string& path) {
  if (path.empty()) return std::unexpected(std::string("no path given"));
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return std::unexpected(std::string(kAlreadyExists));
  const std::string folder = FolderOf(path);
  const std::string base = BaseNameOf(path);
  auto pending = std::make_unique<PendingName>();
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string work = TempNameBeside(folder, base);
    // The folder is listed before a signal can find it unlisted.
    TerminationSignalsBlocked quiet;
    if (::mkdir(work.c_str(), 0777) == 0) {
      pending->RememberFolder(work);
      return NewFolder(path, std::move(work), std::move(pending));
    }
    error = errno;
    if (error != EEXIST) break;
  }
  return std::unexpected("cannot make a folder in " + folder + ": " + ErrnoText(error));
}

NewFolder::~NewFolder() { Discard(); }

std::expected<void, std::string> NewFolder::AddFile(const std::string& name,
                                                    std::span<const std::uint8_t> bytes) const {
  const std::string path = work_ + "/" + name;
  UniqueFd fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!fd.Valid()) return std::unexpected(ErrnoText(errno));
  // writev only reads the bytes; its interface just lacks the const.
  iovec part{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  std::string why;
  if (auto written = WriteFully(fd.Get(), {&part, 1}); !written) {
    why = written.error() != 0 ? ErrnoText(written.error()) : "the disk is full";
  } else if (!fd.Close()) {
    why = ErrnoText(errno);
  } else {
    return {};
  }
  fd.Close();
  ::unlink(path.c_str());
  return std::unexpected(why);
}

void NewFolder::Discard() {
  if (!pending_) return;
  TerminationSignalsBlocked quiet;
  RemoveFolderAndFiles(work_.c_str());
  pending_->Forget();
  pending_.reset();
}

std::expected<void, std::string> NewFolder::Publish() {
  if (!pending_) return std::unexpected(std::string("the folder was already published or removed"));
  // Its files' new names are made durable before the folder gets its name.
  if (UniqueFd dir = OpenRetrying(work_.c_str(), O_RDONLY | O_DIRECTORY); dir.Valid()) ::fsync(dir.Get());
  int error = 0;
  {
    TerminationSignalsBlocked quiet;
    if (::renameat2(AT_FDCWD, work_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) error = errno;
  }
  if (RenameNotOffered(error)) {
    PendingName claim;
    error = PublishOverClaimedFolder(work_, target_, claim);
  }
  if (error == 0) {
    TerminationSignalsBlocked quiet;
    pending_->Forget();
    pending_.reset();
  }
  if (error == 0) {
    if (UniqueFd parent = OpenRetrying(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY); parent.Valid()) {
      ::fsync(parent.Get());
    }
    return {};
  }
  Discard();
  if (error == EEXIST || error == ENOTEMPTY) return std::unexpected(std::string(kAlreadyExists));
  return std::unexpected("cannot make " + target_ + ": " + ErrnoText(error));
}

}  // namespace filesafe
