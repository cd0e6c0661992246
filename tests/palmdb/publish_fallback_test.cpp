// Saving a new file on file systems that lack what the writer prefers, as
// FUSE file systems do (sshfs, NTFS-3G, exFAT and FAT, phones over MTP):
// no RENAME_NOREPLACE (EINVAL), no hard links (EPERM), no unnamed files
// (EOPNOTSUPP). This program defines the calls the writer publishes with, so
// its definitions take the C library's place for the writer linked into it;
// each passes the call on unless a test asks it to fail or to act first.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "filesafe/termination.h"
#include "filesafe/atomic_write.h"
#include "filesafe/file_policy.h"
#include "filesafe/new_folder.h"
#include "filesafe/temporaries.h"
#include "support/interpose.h"
#include "support/test_files.h"

namespace {

// What the wrapped calls do differently; 0 passes the call on.
struct Injected {
  int renameNoReplace = 0;  // errno of renameat2 with RENAME_NOREPLACE
  int link = 0;             // errno of link
  int unnamedFile = 0;      // errno of open with O_TMPFILE
  int write = 0;            // errno of writev
  int renameOntoTarget = 0; // errno of rename onto `target`
  std::string target;       // the path the tests publish
  int exclusiveCreates = 0; // opens of target with O_EXCL seen
  std::function<void()> beforeExclusiveCreate;  // runs before such an open
  std::function<void()> beforePublish;          // runs before renameat2 onto target
  std::function<void()> beforeRenameOntoTarget;
  std::function<void()> beforeWrite;            // runs before writev
};
Injected g_injected;

using testsupport::FailWith;
using testsupport::RealCall;

}  // namespace

extern "C" {

int renameat2(int oldDir, const char* from, int newDir, const char* to, unsigned int flags) noexcept {
  if (to == g_injected.target && g_injected.beforePublish) g_injected.beforePublish();
  if ((flags & RENAME_NOREPLACE) != 0 && g_injected.renameNoReplace != 0) return FailWith(g_injected.renameNoReplace);
  static const auto real = RealCall<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return real(oldDir, from, newDir, to, flags);
}

int link(const char* from, const char* to) noexcept {
  if (g_injected.link != 0) return FailWith(g_injected.link);
  static const auto real = RealCall<int (*)(const char*, const char*)>("link");
  return real(from, to);
}

int rename(const char* from, const char* to) noexcept {
  if (to == g_injected.target) {
    if (g_injected.beforeRenameOntoTarget) g_injected.beforeRenameOntoTarget();
    if (g_injected.renameOntoTarget != 0) return FailWith(g_injected.renameOntoTarget);
  }
  static const auto real = RealCall<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = testsupport::OpenMode(flags, args);
  va_end(args);
  if ((flags & O_TMPFILE) == O_TMPFILE && g_injected.unnamedFile != 0) return FailWith(g_injected.unnamedFile);
  if ((flags & O_EXCL) != 0 && path == g_injected.target) {
    ++g_injected.exclusiveCreates;
    if (g_injected.beforeExclusiveCreate) g_injected.beforeExclusiveCreate();
  }
  return testsupport::RealOpen(path, flags, mode);
}

ssize_t writev(int fd, const iovec* parts, int count) {
  if (g_injected.beforeWrite) g_injected.beforeWrite();
  if (g_injected.write != 0) return FailWith(g_injected.write);
  static const auto real = RealCall<ssize_t (*)(int, const iovec*, int)>("writev");
  return real(fd, parts, count);
}

}  // extern "C"

namespace {

using filesafe::ExistingFile;
using filesafe::TempFileMethod;
using filesafe::WriteFileAtomically;

const std::vector<std::uint8_t> kBytes = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

// A FUSE file system: none of the three calls the writer prefers.
void LikeFuse() {
  g_injected.renameNoReplace = EINVAL;
  g_injected.link = EPERM;
  g_injected.unnamedFile = EOPNOTSUPP;
}

class PublishFallback : public ::testing::Test {
 protected:
  void SetUp() override {
    g_injected = Injected{};
    g_injected.target = target_;
  }
  void TearDown() override { g_injected = Injected{}; }

  std::expected<void, std::string> Write(TempFileMethod method) {
    return WriteFileAtomically(target_, kBytes, method, ExistingFile::Keep);
  }

  testsupport::ScratchDir dir_;
  const std::string target_ = dir_ / "new.prc";
};

TEST_F(PublishFallback, ANewFileIsSavedWhereTheFileSystemLacksTheUsualCalls) {
  struct stat folder {};
  ASSERT_EQ(::stat(dir_.path().c_str(), &folder), 0);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const struct {
    const char* what;
    int renameNoReplace, link, unnamedFile;
    TempFileMethod method;
    int placeholders;  // exclusive creations of the target expected
  } cases[] = {
      {"FUSE, unnamed first", EINVAL, EPERM, EOPNOTSUPP, TempFileMethod::Anonymous, 1},
      {"FUSE, named", EINVAL, EPERM, 0, TempFileMethod::Named, 1},
      {"no RENAME_NOREPLACE, links unsupported", ENOSYS, EOPNOTSUPP, 0, TempFileMethod::Named, 1},
      // Where links work, they publish and no placeholder is made.
      {"no RENAME_NOREPLACE", EINVAL, 0, 0, TempFileMethod::Named, 0},
      {"every call there", 0, 0, 0, TempFileMethod::Named, 0},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(target_);
    g_injected.renameNoReplace = c.renameNoReplace;
    g_injected.link = c.link;
    g_injected.unnamedFile = c.unnamedFile;
    g_injected.exclusiveCreates = 0;
    const auto written = Write(c.method);
    ASSERT_TRUE(written) << c.what << ": " << written.error();
    EXPECT_EQ(testsupport::ReadFile(target_), kBytes) << c.what;
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"new.prc"}) << c.what << ": no temporary is left";
    EXPECT_EQ(g_injected.exclusiveCreates, c.placeholders) << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << c.what << ": the new file's mode, not the placeholder's";
  }
}

TEST_F(PublishFallback, AFileThatTakesTheNameFirstIsNeverTouched) {
  const std::vector<std::uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  const auto appear = [&] { testsupport::WriteFile(target_, theirs); };
  const struct {
    const char* what;
    TempFileMethod method;
    int renameNoReplace, link, unnamedFile;
    bool atPlaceholder;  // it appears as the placeholder is made, else as the new file is published
  } cases[] = {
      {"by exclusive rename", TempFileMethod::Named, 0, 0, 0, false},
      {"by hard link", TempFileMethod::Named, EINVAL, 0, 0, false},
      {"by placeholder", TempFileMethod::Named, EINVAL, EPERM, EOPNOTSUPP, false},
      {"by placeholder, unnamed file first", TempFileMethod::Anonymous, EINVAL, EPERM, EOPNOTSUPP, false},
      {"by placeholder, at the last moment", TempFileMethod::Named, EINVAL, EPERM, EOPNOTSUPP, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(target_);
    g_injected.renameNoReplace = c.renameNoReplace;
    g_injected.link = c.link;
    g_injected.unnamedFile = c.unnamedFile;
    g_injected.beforePublish = c.atPlaceholder ? std::function<void()>{} : appear;
    g_injected.beforeExclusiveCreate = c.atPlaceholder ? appear : std::function<void()>{};
    const auto written = Write(c.method);
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error(), target_ + " already exists") << c.what;
    EXPECT_EQ(testsupport::ReadFile(target_), theirs) << c.what;
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"new.prc"}) << c.what << ": no temporary is left";
  }
}

TEST_F(PublishFallback, WhatTakesThePlaceholdersPlaceOrARefusedRenameIsNeverTouched) {
  // A file put over the placeholder before a rename fails is theirs: it
  // stays. EPERM from an exclusive rename is a refusal, not a sign that
  // the call is missing: no placeholder is made for it.
  const std::vector<std::uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  LikeFuse();
  g_injected.renameOntoTarget = EIO;
  g_injected.beforeRenameOntoTarget = [&] {
    g_injected.beforeRenameOntoTarget = {};
    const std::string other = dir_ / "theirs";
    testsupport::WriteFile(other, theirs);
    const std::string target = std::exchange(g_injected.target, std::string());
    std::filesystem::rename(other, target);
    g_injected.target = target;
  };
  auto written = Write(TempFileMethod::Named);
  ASSERT_FALSE(written);
  EXPECT_EQ(testsupport::ReadFile(target_), theirs);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"new.prc"});

  std::filesystem::remove(target_);
  g_injected = Injected{};
  g_injected.target = target_;
  g_injected.renameNoReplace = EPERM;
  written = Write(TempFileMethod::Named);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "cannot replace " + target_ + ": Operation not permitted");
  EXPECT_EQ(g_injected.exclusiveCreates, 0);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{});
}

TEST_F(PublishFallback, FailuresLeaveNeitherPlaceholderNorTemporary) {
  const struct {
    const char* what;
    int write, renameOntoTarget;
    std::string error;
  } cases[] = {
      {"a full disk", ENOSPC, 0, "write failed: No space left on device"},
      {"the rename over the placeholder failing", 0, EIO, "cannot replace " + target_ + ": Input/output error"},
  };
  for (const auto& c : cases) {
    for (const TempFileMethod method : {TempFileMethod::Anonymous, TempFileMethod::Named}) {
      LikeFuse();
      g_injected.write = c.write;
      g_injected.renameOntoTarget = c.renameOntoTarget;
      const auto written = Write(method);
      g_injected.write = 0;  // the folder is read with every call working
      ASSERT_FALSE(written) << c.what;
      EXPECT_EQ(written.error(), c.error) << c.what;
      EXPECT_EQ(dir_.Entries(), std::vector<std::string>{}) << c.what;
    }
  }
}

// Ends this process on INT, TERM and HUP as the command line does: the
// temporaries that have a name removed, then exit with 128 + the signal.
void EndOnSignal(int sig) {
  if (!filesafe::TerminationMayProceed(sig)) return;
  filesafe::RemovePendingTemporaries();
  ::_exit(128 + sig);
}

TEST_F(PublishFallback, ASignalWhileTheNameIsClaimedEndsWithTheWholeFile) {
  // The signal comes while the placeholder holds the name: it waits until the
  // complete file has taken its place, so what is left is that file alone,
  // never an empty placeholder or a temporary.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    filesafe::HandleTerminationSignals(EndOnSignal);
    LikeFuse();
    g_injected.beforeRenameOntoTarget = [] { ::raise(SIGTERM); };
    const bool written = Write(TempFileMethod::Named).has_value();
    ::_exit(written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << "the signal ends the program once the name is given";
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"new.prc"});
  EXPECT_EQ(testsupport::ReadFile(target_), kBytes);
}

TEST_F(PublishFallback, ASignalWhileTheTemporaryIsWrittenRemovesIt) {
  // Where there are no unnamed files, the new bytes go to a named temporary,
  // which a signal that comes during the write must not leave behind.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    filesafe::HandleTerminationSignals(EndOnSignal);
    LikeFuse();
    g_injected.beforeWrite = [] { ::raise(SIGTERM); };
    const bool written = Write(TempFileMethod::Anonymous).has_value();
    ::_exit(written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{});
}

TEST_F(PublishFallback, AnEditReplacesOnlyTheFileItRead) {
  // Another program saves its own version while the edit is written: by a
  // new file renamed over the name, or by rewriting the file in place. The
  // edit then fails and their version stays.
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  const std::vector<std::uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  const std::string other = dir_ / "other";
  const struct {
    const char* what;
    std::function<void()> save;  // empty: nobody else writes
  } cases[] = {
      {"nobody else", {}},
      {"a new file renamed over it",
       [&] {
         testsupport::WriteFile(other, theirs);
         g_injected.target.clear();  // this rename is theirs, not the writer's
         std::filesystem::rename(other, target_);
       }},
      {"rewritten in place", [&] { testsupport::WriteFile(target_, theirs); }},
  };
  for (const auto& c : cases) {
    for (const TempFileMethod method : {TempFileMethod::Anonymous, TempFileMethod::Named}) {
      SCOPED_TRACE(c.what);
      g_injected.target = target_;
      testsupport::WriteFile(target_, old);
      const auto read = filesafe::IdentifyFile(target_);
      ASSERT_TRUE(read);
      g_injected.beforeWrite = [&] {
        g_injected.beforeWrite = {};
        if (c.save) c.save();
      };
      const filesafe::WritePiece piece = filesafe::WritePiece::Memory(kBytes);
      const auto written = WriteFileAtomically(target_, {&piece, 1}, method, ExistingFile::Replace, *read);
      g_injected.beforeWrite = {};
      if (!c.save) {
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(testsupport::ReadFile(target_), kBytes);
      } else {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), target_ + " changed while it was being rewritten; it was left as it is");
        EXPECT_EQ(testsupport::ReadFile(target_), theirs);
      }
      EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"new.prc"}) << "no temporary is left";
    }
  }
}

// A new folder with one file in it, made through NewFolder.
std::expected<void, std::string> MakeFolder(const std::string& path) {
  auto made = filesafe::NewFolder::Begin(path);
  if (!made) return std::unexpected(made.error());
  testsupport::WriteFile(made->WorkPath() + "/file.bin", kBytes);
  return made->Publish();
}

TEST_F(PublishFallback, ANewFolderAppearsWholeOrNotAtAll) {
  const std::vector<std::uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  const auto appear = [&] {
    std::filesystem::create_directory(target_);
    testsupport::WriteFile(target_ + "/theirs.bin", theirs);
  };
  const struct {
    const char* what;
    int renameNoReplace, renameFolder;
    bool theyComeFirst;
  } cases[] = {
      {"by exclusive rename", 0, 0, false},
      {"over a folder claimed empty (FUSE)", EINVAL, 0, false},
      {"file by file into a folder claimed empty (fusefat)", EINVAL, EPERM, false},
      {"by exclusive rename, theirs first", 0, 0, true},
      {"over a folder claimed empty (FUSE), theirs first", EINVAL, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(target_);
    g_injected.renameNoReplace = c.renameNoReplace;
    g_injected.renameOntoTarget = c.renameFolder;
    g_injected.beforePublish = c.theyComeFirst ? std::function<void()>(appear) : std::function<void()>{};
    const auto made = MakeFolder(target_);
    g_injected.beforePublish = {};
    g_injected.renameOntoTarget = 0;
    if (c.theyComeFirst) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), "already exists");
      EXPECT_EQ(testsupport::ReadFile(target_ + "/theirs.bin"), theirs);
      EXPECT_FALSE(std::filesystem::exists(target_ + "/file.bin"));
    } else {
      ASSERT_TRUE(made) << made.error();
      EXPECT_EQ(testsupport::ReadFile(target_ + "/file.bin"), kBytes);
    }
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"new.prc"}) << "no hidden folder is left";
  }

  // Anything at the name refuses the folder before any work, even a link
  // that leads nowhere; a folder given up goes with its files.
  std::filesystem::remove_all(target_);
  std::filesystem::create_symlink("nowhere", target_);
  EXPECT_EQ(filesafe::NewFolder::Begin(target_).error(), "already exists");
  std::filesystem::remove(target_);
  {
    auto made = filesafe::NewFolder::Begin(target_);
    ASSERT_TRUE(made);
    testsupport::WriteFile(made->WorkPath() + "/file.bin", kBytes);
  }
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{});
}

TEST_F(PublishFallback, ASignalWhileANewFolderIsFilledRemovesIt) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    filesafe::HandleTerminationSignals(EndOnSignal);
    auto made = filesafe::NewFolder::Begin(target_);
    if (!made) ::_exit(1);
    for (int i = 0; i < 300; ++i) {
      testsupport::WriteFile(made->WorkPath() + "/" + std::to_string(i) + ".bin", kBytes);
    }
    ::raise(SIGTERM);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{});
}

}  // namespace
