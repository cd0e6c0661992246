// The command line's own termination handler, with a write that goes through
// a named temporary (as it does where the file system has no unnamed files):
// a signal in the middle of the write ends the program with "interrupted" and
// leaves the folder as it was. This program's open refuses O_TMPFILE, and its
// writev raises the signal, in the C library's place for the code linked in.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <string>
#include <utility>
#include <vector>

#include "cli/interrupt.h"
#include "filesafe/atomic_write.h"
#include "support/interpose.h"
#include "support/test_files.h"

namespace {

int g_signalDuringWrite = 0;  // raised by the first writev when set

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = testsupport::OpenMode(flags, args);
  va_end(args);
  if ((flags & O_TMPFILE) == O_TMPFILE) return testsupport::FailWith(EOPNOTSUPP);
  return testsupport::RealOpen(path, flags, mode);
}

ssize_t writev(int fd, const iovec* parts, int count) {
  if (g_signalDuringWrite != 0) ::raise(std::exchange(g_signalDuringWrite, 0));
  static const auto real = testsupport::RealCall<ssize_t (*)(int, const iovec*, int)>("writev");
  return real(fd, parts, count);
}

}  // extern "C"

namespace {

TEST(Interrupt, ASignalDuringAWriteLeavesNoNamedTemporary) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    testsupport::ScratchDir dir;
    const std::string target = dir / "out.prc", err = dir / "err";
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    testsupport::WriteFile(target, old);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (errFd < 0 || ::dup2(errFd, STDERR_FILENO) < 0) ::_exit(1);
      cli::PrepareForWriting();
      g_signalDuringWrite = sig;
      const std::vector<std::uint8_t> bytes(100000, 7);
      const bool written =
          filesafe::WriteFileAtomically(target, bytes, filesafe::TempFileMethod::Anonymous).has_value();
      ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    const auto said = testsupport::ReadFile(err);
    EXPECT_EQ(std::string(said.begin(), said.end()), "quavette: interrupted\n") << sig;
    EXPECT_EQ(testsupport::ReadFile(target), old) << sig;
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"err", "out.prc"})) << sig << ": no temporary is left";
  }
}

}  // namespace
