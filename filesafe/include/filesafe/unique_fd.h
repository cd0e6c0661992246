// An owned file descriptor, an open that retries when a signal interrupts
// it, and errno as text.
#pragma once

#include <sys/types.h>

#include <string>

namespace filesafe {

// An owned file descriptor, closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the result, which can carry a late write error.
  bool Close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added, tried again when a signal interrupts it.
UniqueFd OpenRetrying(const char* path, int flags, mode_t mode = 0);

// The system's text for an errno value.
std::string ErrnoText(int error);

}  // namespace filesafe
