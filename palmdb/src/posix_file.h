// Small POSIX helpers shared by the library's reading and writing of files:
// an open that retries when interrupted (into byteio's owned descriptor),
// errno as text, and the folder and last name of a path.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "byteio/posix_file.h"

namespace palmdb {

inline std::string ErrnoText(int error) { return std::strerror(error); }

// How many buffers one readv or writev takes (IOV_MAX on Linux).
inline constexpr std::size_t kMaxIoParts = 1024;

using byteio::UniqueFd;

inline UniqueFd OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

inline std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

inline std::string BaseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace palmdb
