/*
 * Records what identifies a file and its state, and decides whether an output path may take a new
 * file. A refusal is a phrase meant to follow the path or "it"; nullopt means no objection.
 */
#include "soundexport/file_checks.h"

#include <sys/stat.h>

namespace soundexport {

namespace {

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

}  // namespace

// Follows symbolic links, so the identity is that of the file pointed to. The change time is
// included because a rewrite can keep the size and have its modification time set back.
std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

std::optional<std::string> CheckOutputPath(const std::string& input, const std::string& output, bool mayReplace) {
  struct stat link {};
  if (::lstat(output.c_str(), &link) != 0) return std::nullopt;  // nothing there yet
  struct stat st {};
  if (::stat(output.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a folder; name the output file";
    if (!S_ISREG(st.st_mode)) {
      return "is not a regular file (a device, FIFO or socket); only regular files are replaced";
    }
    struct stat in {};
    // Device and inode are compared, not the paths, so the input is also recognised through a hard
    // link, a symbolic link or another spelling.
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
      return "is the sound file being converted; choose another output";
    }
  }
  // A symbolic link that leads nowhere still stands under the name.
  if (!mayReplace) return std::string(kAlreadyExists);
  return std::nullopt;
}

}  // namespace soundexport
