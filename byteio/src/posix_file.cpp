#include "byteio/posix_file.h"

#include <atomic>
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

namespace {

// The process's state for ending on a signal, in one word so that handlers
// and the threads that hold the signals back agree without locks: how many
// holders there are, whether a signal waits for them, and whether a handler
// is ending the program.
constexpr std::uint32_t kEnding = 1u << 31;
constexpr std::uint32_t kSignalWaits = 1u << 30;
constexpr std::uint32_t kHolders = kSignalWaits - 1;
std::atomic<std::uint32_t> g_termination{0};
std::atomic<int> g_waitingSignal{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

[[noreturn]] void WaitForTheEnd() {
  for (;;) ::pause();
}

}  // namespace

TerminationSignalsBlocked::TerminationSignalsBlocked() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
  std::uint32_t state = g_termination.load();
  do {
    // Another thread is ending the program: nothing may begin now.
    if ((state & kEnding) != 0) WaitForTheEnd();
  } while (!g_termination.compare_exchange_weak(state, state + 1));
}

TerminationSignalsBlocked::~TerminationSignalsBlocked() {
  // The mask first: a signal that comes to this thread meanwhile still finds
  // it holding, and waits like the others.
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  std::uint32_t state = g_termination.load();
  bool last = false;
  do {
    last = (state & kHolders) == 1;
  } while (!g_termination.compare_exchange_weak(state, last ? 0 : state - 1));
  if (last && (state & kSignalWaits) != 0) ::raise(g_waitingSignal.load());
}

void HandleTerminationSignals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

bool TerminationMayProceed(int sig) noexcept {
  std::uint32_t state = g_termination.load();
  for (;;) {
    if ((state & kEnding) != 0) WaitForTheEnd();
    if ((state & kHolders) == 0) {
      if (g_termination.compare_exchange_weak(state, kEnding)) return true;
      continue;
    }
    // Stored before the flag, so that the last holder finds it.
    g_waitingSignal.store(sig);
    if (g_termination.compare_exchange_weak(state, state | kSignalWaits)) return false;
  }
}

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
