#include "filesafe/atomic_write.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

#include "filesafe/file_policy.h"
#include "filesafe/resumed_io.h"
#include "filesafe/temporaries.h"
#include "filesafe/termination.h"
#include "filesafe/unique_fd.h"
#include "temp_names.h"

namespace filesafe {
namespace {

using Pieces = std::span<const WritePiece>;

mode_t CurrentUmask() {
  // Reading the mask from the process status leaves it untouched; umask()
  // itself can only be read by setting it, which races with other threads.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

constexpr int kNameAttempts = 100;

// Writes a run of pieces in memory, with as few writev calls as it takes.
std::expected<void, std::string> WriteFromMemory(int fd, Pieces pieces) {
  std::vector<iovec> parts;
  parts.reserve(pieces.size());
  for (const auto& piece : pieces) {
    // writev only reads the bytes; its interface just lacks the const.
    if (!piece.memory.empty()) parts.push_back({const_cast<std::uint8_t*>(piece.memory.data()), piece.memory.size()});
  }
  if (auto written = WriteFully(fd, parts); !written) {
    if (written.error() == 0) return std::unexpected(std::string("write failed: nothing was written"));
    return std::unexpected("write failed: " + ErrnoText(written.error()));
  }
  return {};
}

// Errors of copy_file_range that say only that the system cannot copy
// between these two files (other file systems, an old kernel, a filter):
// the bytes then go through the process.
bool KernelCannotCopy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
         error == EPERM || error == ETXTBSY;
}

// A source that ends before its piece does: as the reader says it.
constexpr char kShrank[] = "file became shorter while it was read";

// Copies size bytes of `from` at offset to the end of what was written to
// fd: by the system where it can, else through a buffer of at most a
// megabyte, which is never cleared before it is filled.
std::expected<void, std::string> CopyFromFile(int fd, int from, std::uint64_t offset, std::uint64_t size,
                                              bool& kernelCopies, std::unique_ptr<std::uint8_t[]>& buffer) {
  constexpr std::uint64_t kBufferSize = 1 << 20;
  constexpr std::uint64_t kMaxKernelCopy = 1 << 30;
  while (size > 0) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - size) {
      return std::unexpected(std::string("cannot read file: offset out of range"));
    }
    if (kernelCopies) {
      auto at = static_cast<off_t>(offset);
      const auto want = static_cast<std::size_t>(std::min(size, kMaxKernelCopy));
      const ssize_t n = ::copy_file_range(from, &at, fd, nullptr, want, 0);
      if (n > 0) {
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::uint64_t>(n);
        continue;
      }
      // Nothing copied: the source ended, or (some kernels, with files
      // whose size they do not know) the system copies nothing; a read
      // tells which.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && !KernelCannotCopy(errno)) return std::unexpected("write failed: " + ErrnoText(errno));
      kernelCopies = false;
    }
    if (!buffer) buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
    const auto want = static_cast<std::size_t>(std::min(size, kBufferSize));
    const ssize_t got = ::pread(from, buffer.get(), want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("cannot read file: " + ErrnoText(errno));
    }
    if (got == 0) return std::unexpected(std::string(kShrank));
    const WritePiece part = WritePiece::Memory({buffer.get(), static_cast<std::size_t>(got)});
    if (auto written = WriteFromMemory(fd, {&part, 1}); !written) return written;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::uint64_t>(got);
  }
  return {};
}

std::expected<void, std::string> WriteAllAndSync(int fd, Pieces pieces) {
  bool kernelCopies = true;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t next = 0;
  while (next < pieces.size()) {
    const std::size_t first = next;
    if (!pieces[first].InFile()) {
      while (next < pieces.size() && !pieces[next].InFile()) ++next;
      if (auto written = WriteFromMemory(fd, pieces.subspan(first, next - first)); !written) return written;
      continue;
    }
    // Pieces that follow one another in one file are copied as one.
    const int from = pieces[first].fd;
    const std::uint64_t offset = pieces[first].offset;
    std::uint64_t size = pieces[first].size;
    for (++next; next < pieces.size() && pieces[next].fd == from && pieces[next].offset == offset + size &&
                 pieces[next].size <= std::numeric_limits<std::uint64_t>::max() - size;
         ++next) {
      size += pieces[next].size;
    }
    if (auto copied = CopyFromFile(fd, from, offset, size, kernelCopies, buffer); !copied) return copied;
  }
  if (::fsync(fd) != 0) return std::unexpected("write failed: " + ErrnoText(errno));
  return {};
}

struct TargetFacts {
  std::string path;  // the name the new file takes, after following symbolic links
  ExistingFile existing = ExistingFile::Replace;
  mode_t mode = 0;
  bool exists = false;
  uid_t owner = 0;
  gid_t group = 0;
  // When set, the file at path is replaced only while it is still this one.
  std::optional<FileIdentity> unchanged;
};

std::expected<TargetFacts, std::string> ExamineTarget(const std::string& path, ExistingFile existing) {
  TargetFacts facts;
  facts.existing = existing;
  struct stat st {};
  if (existing == ExistingFile::Keep) {
    // The name itself is taken, never what a link there leads to.
    facts.path = path;
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return std::unexpected("cannot write " + path + ": " + ErrnoText(EISDIR));
      return std::unexpected(path + " already exists");
    }
    facts.mode = 0666 & ~CurrentUmask();
    return facts;
  }
  auto followed = FollowLinks(path);
  if (!followed) return std::unexpected("cannot write " + path + ": " + ErrnoText(errno));
  facts.path = std::move(*followed);
  if (::stat(facts.path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::unexpected("cannot write " + path + ": " + ErrnoText(EISDIR));
    if (!S_ISREG(st.st_mode)) {
      return std::unexpected("cannot write " + path + ": not a regular file (only regular files are replaced)");
    }
    facts.exists = true;
    facts.mode = st.st_mode & 07777;
    facts.owner = st.st_uid;
    facts.group = st.st_gid;
  } else {
    facts.mode = 0666 & ~CurrentUmask();
  }
  return facts;
}

void ApplyPermissions(int fd, const TargetFacts& target) {
  if (target.exists && (target.owner != ::geteuid() || target.group != ::getegid())) {
    // Only a privileged writer can hand the file back to its owner; anyone
    // else's replacement is theirs, as any newly written file would be.
    if (::fchown(fd, target.owner, target.group) != 0) {
      // Keep the writer's ownership.
    }
  }
  // After fchown, which may clear set-id bits.
  if (::fchmod(fd, target.mode) != 0) {
    // The file keeps the mode it was created with.
  }
}

void SyncFolder(const std::string& folder) {
  // Makes the new name durable; a folder that cannot be synced is no failure.
  UniqueFd dir = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir.Valid()) ::fsync(dir.Get());
}

std::string PublishError(const TargetFacts& target, const std::string& shownPath, int error) {
  if (target.existing == ExistingFile::Keep && error == EEXIST) return shownPath + " already exists";
  return "cannot replace " + shownPath + ": " + ErrnoText(error);
}

// Errors that say a file system does not offer a call at all (rather than
// that the call failed here): FUSE file systems answer EINVAL to
// RENAME_NOREPLACE and EPERM to link, which they do not implement. EPERM
// from a rename means the rename itself was refused, so it counts only
// for link.
bool RenameNotOffered(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }
bool LinkNotOffered(int error) { return RenameNotOffered(error) || error == EPERM; }

// Gives `from` the free name `to` where the file system offers neither an
// exclusive rename nor hard links (sshfs, NTFS-3G, exFAT or FAT through
// FUSE, phones over MTP): the name is claimed by creating it exclusively,
// as an empty placeholder, and the complete file is renamed over it. A file
// that took the name first makes the creation fail and is never touched.
// Called with the termination signals blocked, so no handler runs before
// the placeholder is renamed over or removed. Returns 0 or the error.
int RenameOverPlaceholder(const std::string& from, const std::string& to) {
  UniqueFd placeholder = OpenRetrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!placeholder.Valid()) return errno;
  struct stat claimed {};
  if (::fstat(placeholder.Get(), &claimed) != 0) {
    // Just made, and nothing can have replaced it yet: it goes again.
    const int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  placeholder.Close();
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error = errno;
  // Removed only while it is still the placeholder made here.
  struct stat now {};
  if (::lstat(to.c_str(), &now) == 0 && now.st_dev == claimed.st_dev && now.st_ino == claimed.st_ino) {
    ::unlink(to.c_str());
  }
  return error;
}

// Gives the complete file at `from` the target's name: over what is there
// when replacing, else only if the name is free at that moment. `from` is
// gone afterwards either way.
std::expected<void, std::string> RenameInto(const std::string& from, const TargetFacts& target,
                                            const std::string& shownPath) {
  int error = 0;
  if (target.existing == ExistingFile::Replace) {
    // The last look before the name changes hands: a version saved by
    // someone else since the file was read is never replaced.
    if (target.unchanged && IdentifyFile(target.path) != target.unchanged) {
      ::unlink(from.c_str());
      return std::unexpected(shownPath + " " + std::string(kChangedMeanwhile));
    }
    if (::rename(from.c_str(), target.path.c_str()) != 0) error = errno;
  } else {
    // renameat2 refuses to replace in one step; where the file system lacks
    // it, a hard link does the same (it too fails when the name is taken),
    // and where it lacks both, an exclusive placeholder.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE) != 0) {
      error = errno;
      if (RenameNotOffered(error)) {
        error = ::link(from.c_str(), target.path.c_str()) == 0 ? 0 : errno;
        if (LinkNotOffered(error)) error = RenameOverPlaceholder(from, target.path);
      }
    }
  }
  ::unlink(from.c_str());  // after a rename there is nothing left to remove
  if (error != 0) return std::unexpected(PublishError(target, shownPath, error));
  return {};
}

enum class AnonymousOutcome { Done, Unsupported };

// Writes through an unnamed file that appears in the folder only once it is
// complete, so a crash leaves no partial file behind.
std::expected<AnonymousOutcome, std::string> WriteThroughAnonymousFile(const TargetFacts& target,
                                                                       const std::string& shownPath,
                                                                       Pieces bytes) {
  const std::string folder = FolderOf(target.path);
  UniqueFd fd = OpenRetrying(folder.c_str(), O_TMPFILE | O_WRONLY, target.mode);
  if (!fd.Valid()) return AnonymousOutcome::Unsupported;
  if (auto written = WriteAllAndSync(fd.Get(), bytes); !written) return std::unexpected(written.error());
  ApplyPermissions(fd.Get(), target);

  // linkat through /proc needs no privilege, unlike AT_EMPTY_PATH.
  const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
  if (target.existing == ExistingFile::Keep) {
    // Linking under the target's own name fails if anything stands there.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int error = errno;
      if (error == ENOENT || error == EPERM || error == EOPNOTSUPP) return AnonymousOutcome::Unsupported;
      return std::unexpected(PublishError(target, shownPath, error));
    }
    SyncFolder(folder);
    return AnonymousOutcome::Done;
  }
  const std::string base = BaseNameOf(target.path);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TempNameBeside(folder, base);
    // The name exists only between these two calls; the signals that let a
    // program clean up wait until the rename is done.
    TerminationSignalsBlocked quiet;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      fd.Close();
      if (auto renamed = RenameInto(name, target, shownPath); !renamed) return std::unexpected(renamed.error());
      SyncFolder(folder);
      return AnonymousOutcome::Done;
    }
    if (errno != EEXIST) break;
  }
  return AnonymousOutcome::Unsupported;
}

std::expected<void, std::string> WriteThroughNamedFile(const TargetFacts& target, const std::string& shownPath,
                                                       Pieces bytes) {
  const std::string folder = FolderOf(target.path);
  const std::string base = BaseNameOf(target.path);
  UniqueFd fd;
  std::string name;
  PendingName pending;
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && !fd.Valid(); ++attempt) {
    name = TempNameBeside(folder, base);
    TerminationSignalsBlocked quiet;
    fd = OpenRetrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, target.mode);
    error = errno;
    if (fd.Valid()) pending.Remember(name);
    if (!fd.Valid() && error != EEXIST) break;
  }
  if (!fd.Valid()) return std::unexpected("cannot create file in " + folder + ": " + ErrnoText(error));

  auto written = WriteAllAndSync(fd.Get(), bytes);
  if (written) {
    ApplyPermissions(fd.Get(), target);
    if (!fd.Close()) written = std::unexpected("write failed: " + ErrnoText(errno));
  }
  TerminationSignalsBlocked quiet;
  if (!written) {
    fd.Close();
    ::unlink(name.c_str());
    pending.Forget();
    return written;
  }
  auto renamed = RenameInto(name, target, shownPath);
  pending.Forget();
  if (!renamed) return renamed;
  SyncFolder(folder);
  return {};
}

}  // namespace

std::expected<void, std::string> WriteFileAtomically(const std::string& path, Pieces pieces, TempFileMethod method,
                                                     ExistingFile existing, std::optional<FileIdentity> unchanged) {
  if (path.empty()) return std::unexpected(std::string("no path given"));
  auto target = ExamineTarget(path, existing);
  if (!target) return std::unexpected(target.error());
  if (unchanged) {
    // Checked now too, so that no time goes into writing a file that would
    // not be published.
    if (existing != ExistingFile::Replace || IdentifyFile(target->path) != unchanged) {
      return std::unexpected(path + " " + std::string(kChangedMeanwhile));
    }
    target->unchanged = unchanged;
  }
  if (method == TempFileMethod::Anonymous) {
    auto outcome = WriteThroughAnonymousFile(*target, path, pieces);
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome == AnonymousOutcome::Done) return {};
  }
  return WriteThroughNamedFile(*target, path, pieces);
}

std::expected<void, std::string> WriteFileAtomically(const std::string& path,
                                                     std::span<const std::span<const std::uint8_t>> pieces,
                                                     TempFileMethod method, ExistingFile existing) {
  std::vector<WritePiece> inMemory;
  inMemory.reserve(pieces.size());
  for (const auto& piece : pieces) inMemory.push_back(WritePiece::Memory(piece));
  return WriteFileAtomically(path, inMemory, method, existing);
}

std::expected<void, std::string> WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                                     TempFileMethod method, ExistingFile existing) {
  const WritePiece piece = WritePiece::Memory(bytes);
  return WriteFileAtomically(path, {&piece, 1}, method, existing);
}

}  // namespace filesafe
