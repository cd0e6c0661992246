#include "byteio/posix_file.h"

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace byteio {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

TerminationSignalsBlocked::TerminationSignalsBlocked() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

TerminationSignalsBlocked::~TerminationSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

bool UniqueFd::Close() {
  const int fd = Release();
  return fd < 0 || ::close(fd) == 0;
}

std::expected<OpenedFile, FileFault> OpenRegularFile(const std::string& path) {
  if (path.empty()) return std::unexpected(FileFault::NoPath);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(FileFault::Missing);
    if (errno == ENAMETOOLONG) return std::unexpected(FileFault::NoPath);
    return std::unexpected(FileFault::Unreadable);
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected(FileFault::NotAFile);
  OpenedFile file{UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 0};
  if (!file.fd.Valid()) return std::unexpected(errno == ENOENT ? FileFault::Missing : FileFault::Unreadable);
  // The file may have been replaced between the look and the opening.
  if (::fstat(file.fd.Get(), &info) != 0) return std::unexpected(FileFault::Unreadable);
  if (!S_ISREG(info.st_mode)) return std::unexpected(FileFault::NotAFile);
  file.size = static_cast<std::uint64_t>(info.st_size);
  return file;
}

std::expected<std::size_t, FileFault> ReadUpTo(int fd, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(FileFault::Unreadable);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace byteio
