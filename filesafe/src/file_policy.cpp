/*
 * Tells files apart by what the system reports about them, not by their names, and judges whether
 * an output path is acceptable beside the inputs. CheckOutputPath asks InsideFolder about each
 * input folder, then looks at what already stands under the name. FollowLinks walks a chain of
 * symbolic links by hand, so that a target that does not exist yet can still be named. Nothing
 * here creates or changes a file, so an answer holds only for the moment of the call.
 */
#include "filesafe/file_policy.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "filesafe/output_place.h"
#include "temp_names.h"

namespace filesafe {

namespace {

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

}  // namespace

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

std::optional<FileIdentity> IdentifyOpenFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

std::optional<std::string> FollowLinks(const std::string& path) {
  std::string at = path;
  // The system's own limit on links followed in one path lookup.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    // A name that is missing or cannot be looked up ends the walk as a success, so the result need
    // not exist.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::array<char, PATH_MAX> target{};
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target short without an error, so a full buffer counts as a cut one.
    if (static_cast<std::size_t>(n) >= target.size()) {
      errno = ENAMETOOLONG;
      return std::nullopt;
    }
    const std::string next(target.data(), static_cast<std::size_t>(n));
    // A relative target starts from the folder of the link itself: /a/b pointing to c gives /a/c.
    at = next.starts_with('/') ? next : FolderOf(at) + "/" + next;
  }
  errno = ELOOP;
  return std::nullopt;
}

// No value means no objection. The replace rule comes last, so an output that is an input is
// reported as that even where nothing may be replaced.
std::optional<std::string> CheckOutputPath(const std::string& output, const OutputRules& rules) {
  for (const std::string& folder : rules.inputFolders) {
    if (InsideFolder(output, folder)) {
      return "is in " + std::string(rules.inputRole) + " (" + folder +
             "), or is that folder or one of its files by another name; choose an output outside it";
    }
  }
  struct stat link {};
  if (::lstat(output.c_str(), &link) != 0) return std::nullopt;  // nothing there yet
  struct stat st {};
  if (::stat(output.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a folder; name the output file";
    if (!S_ISREG(st.st_mode)) {
      return "is not a regular file (a device, FIFO or socket); only regular files are replaced";
    }
    // Hard links and symbolic links alike lead to the input's inode.
    for (const std::string& input : rules.inputs) {
      struct stat in {};
      if (::stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
        return "is " + std::string(rules.inputRole) + "; choose another output";
      }
    }
  }
  // A symbolic link that leads nowhere still stands under the name.
  if (!rules.mayReplace) return std::string(kAlreadyExists);
  return std::nullopt;
}

}  // namespace filesafe
