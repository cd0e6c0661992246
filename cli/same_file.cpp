#include "same_file.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

namespace cli {

namespace {

// The end of the chain of symbolic links that starts at path; path itself
// when it is no link. A chain too long or unreadable ends where it stopped:
// the write fails there too, so nothing is hidden by that.
std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {  // the system's own limit in one lookup
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::array<char, PATH_MAX> target{};
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) break;
    const std::string next(target.data(), static_cast<std::size_t>(n));
    at = next.starts_with('/') ? next : (std::filesystem::path(at).parent_path() / next).string();
  }
  return at;
}

}  // namespace

FileKey KeyOf(const std::string& path) {
  FileKey key;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    key.exists = true;
    key.device = st.st_dev;
    key.inode = st.st_ino;
    return key;
  }
  const std::filesystem::path end = FollowLinks(path);
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(end, error);
  if (error) absolute = end;  // no current folder to resolve against
  // weakly_canonical resolves every folder that exists (links, "..", ".")
  // and keeps the rest as written, made normal.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  key.path = (error ? absolute.lexically_normal() : resolved).string();
  return key;
}

}  // namespace cli
