// play --as-saved where the temporary folder is on a FUSE file system: no
// unnamed files (O_TMPFILE gives EOPNOTSUPP), so the temporary is made under
// a name; a removed name cannot be opened again, not even through
// /proc/self/fd, and some refuse to remove the name of an open file. This
// program's open, unlink and writev behave so, in the C library's place for
// the code linked in; a case may also make the writes fail. Whatever fails
// is named as the temporary's fault, and nothing is left in the folder.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "support/interpose.h"
#include "support/test_files.h"

namespace {

struct Injected {
  std::string folder;  // the temporary folder, ending in '/'
  int unlink = 0;      // errno of unlink of a name in folder that this process has open
  int write = 0;       // errno of writev into a file in folder
};
Injected g_injected;

using testsupport::FailWith;

bool InFolder(std::string_view path) { return !g_injected.folder.empty() && path.starts_with(g_injected.folder); }

// Where an open descriptor leads, as /proc shows it.
std::string Target(int fd) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

// Whether this process holds path open.
bool OpenHere(std::string_view path) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path(), linkError).string() == path) return true;
  }
  return false;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = testsupport::OpenMode(flags, args);
  va_end(args);
  if ((flags & O_TMPFILE) == O_TMPFILE) return FailWith(EOPNOTSUPP);
  // A removed name on FUSE: the link in /proc leads nowhere the file system knows.
  if (std::string_view(path).starts_with("/proc/self/fd/") && Target(std::atoi(path + 14)).ends_with(" (deleted)"))
    return FailWith(ENOENT);
  return testsupport::RealOpen(path, flags, mode);
}

int unlink(const char* path) {
  if (g_injected.unlink != 0 && InFolder(path) && OpenHere(path)) return FailWith(g_injected.unlink);
  static const auto real = testsupport::RealCall<int (*)(const char*)>("unlink");
  return real(path);
}

ssize_t writev(int fd, const iovec* parts, int count) {
  if (g_injected.write != 0 && InFolder(Target(fd))) return FailWith(g_injected.write);
  static const auto real = testsupport::RealCall<ssize_t (*)(int, const iovec*, int)>("writev");
  return real(fd, parts, count);
}

}  // extern "C"

namespace {

TEST(PlayAsSavedOnFuse, TheTemporaryPlaysOrIsNamedAsTheFaultAndNothingIsLeft) {
  const struct {
    std::string what;
    int unlink, write;
    int status;
    std::string says;  // how standard error ends; DIR stands for the folder
  } cases[] = {
      {"it plays", 0, 0, 0, ""},
      {"the name of an open file cannot be removed", EBUSY, 0, 0, ""},
      {"the disk is full", 0, ENOSPC, 1, "quavette: cannot write the temporary WAVE file in DIR: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScratchDir files, temp;
    const std::string input = files / "tone.wav", err = files / "err", played = files / "played.raw";
    testsupport::WriteFile(input, testsupport::MakeWave(22050, 2, 22050));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (errFd < 0 || ::dup2(errFd, STDERR_FILENO) < 0) ::_exit(100);
      ::setenv("TMPDIR", temp.path().c_str(), 1);
      ::setenv("SDL_AUDIODRIVER", "disk", 1);
      ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
      ::setenv("SDL_DISKAUDIODELAY", "0", 1);
      g_injected = {temp.path().string() + "/", c.unlink, c.write};
      const std::vector<std::string> args = {input, "--as-saved"};
      ::_exit(cli::RunPlay(args));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const auto said = testsupport::ReadFile(err);
    const std::string text(said.begin(), said.end());
    EXPECT_EQ(WEXITSTATUS(status), c.status) << text;
    std::string says = c.says;
    if (const auto at = says.find("DIR"); at != std::string::npos) says.replace(at, 3, temp.path().string());
    EXPECT_TRUE(text.ends_with(says)) << text;
    EXPECT_EQ(text.find(input), std::string::npos) << "the input is not at fault: " << text;
    EXPECT_TRUE(temp.Entries().empty());
    // What was made as saved was played, and only then.
    EXPECT_EQ(std::filesystem::exists(played) && std::filesystem::file_size(played) > 0, c.status == 0);
  }
}

}  // namespace
