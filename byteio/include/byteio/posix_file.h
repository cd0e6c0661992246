// byteio: the few POSIX file steps every reader of whole files shares: an
// owned descriptor, opening a path only when it names a regular file (a pipe
// or a device could be read without end), and reads that go on through
// short reads and interrupted calls up to the end of the file; and holding
// back the signals that end a program while a named temporary exists.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace byteio {

// Files that are read whole into memory (Mac sound files, MIDI files, the
// resource fork a BinHex file expands to) are refused beyond this size; real
// ones are far smaller.
inline constexpr std::uint64_t kMaxWholeFileBytes = 64u << 20;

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

// Holds back the signals that end a program politely (INT, TERM, HUP, QUIT)
// while it lives, so that a handler never ends the program while a temporary
// file is between having a name and losing it. Blocking them on this thread
// alone is not enough: the system then hands them to another thread, whose
// handler must ask TerminationMayProceed first.
class TerminationSignalsBlocked {
 public:
  TerminationSignalsBlocked();
  ~TerminationSignalsBlocked();
  TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
  TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

// For a handler of those signals, on whatever thread it runs. True: the
// program may end now, and no TerminationSignalsBlocked can begin any more
// (a thread that tries waits for the end). False: a thread holds them back
// right now; the handler should return, and the signal is raised again on
// the last such thread as it lets go. A second handler that comes while the
// first ends the program waits here for the end. Async-signal-safe.
bool TerminationMayProceed(int sig) noexcept;

// Makes handler the one for INT, TERM and HUP. While it runs on a thread, all
// four wait (a second one must not find that thread inside the first, which
// may be waiting for the end), and calls it interrupts go on afterwards.
void HandleTerminationSignals(void (*handler)(int));

// Why a file cannot be read.
enum class FileFault {
  NoPath,      // an empty path or one too long for the system
  Missing,     // nothing is there
  NotAFile,    // a folder, a device, a pipe
  Unreadable,  // there, but it cannot be opened or read
};

struct OpenedFile {
  UniqueFd fd;
  std::uint64_t size = 0;  // when it was opened
};

// Opens path for reading when it names a regular file. The path is looked at
// before it is opened, so that a pipe is never opened (that would wait for a
// writer).
std::expected<OpenedFile, FileFault> OpenRegularFile(const std::string& path);

// Fills out from the descriptor's position, ending early only at the end of
// the file; the count read, or Unreadable.
std::expected<std::size_t, FileFault> ReadUpTo(int fd, std::span<std::uint8_t> out);

}  // namespace byteio
