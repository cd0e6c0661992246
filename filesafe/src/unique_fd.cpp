/*
 * Owns POSIX descriptors, a negative one meaning none, and opens files with close-on-exec set,
 * retrying when a signal interrupts.
 */
#include "filesafe/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace filesafe {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test, moving onto itself would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool UniqueFd::Close() {
  const int fd = Release();
  return fd < 0 || ::close(fd) == 0;
}

UniqueFd OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace filesafe
