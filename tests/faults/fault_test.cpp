// Saving under failure: a full disk, a process killed part-way, outputs that
// cannot be written. What the user had must survive, whole, every time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "palmdb/palm_database.h"
#include "faults/child_process.h"
#include "support/test_files.h"

namespace {

using faulttest::Child;
using faulttest::Launch;
using faulttest::Text;
using faulttest::Wait;

// Starts quavette with args; TMPDIR names the temporary folder, and when
// fileSizeLimit is set, writing beyond it fails (SIGXFSZ ignored) like a full disk.
Child Start(const std::vector<std::string>& args, const std::string& tmpdir, const std::string& errPath,
            rlim_t fileSizeLimit = RLIM_INFINITY) {
  return faulttest::Start(Launch{.args = args,
                                 .tmpdir = tmpdir,
                                 .errPath = errPath,
                                 .fileSizeLimit = fileSizeLimit,
                                 .ignoreFileSizeSignal = fileSizeLimit != RLIM_INFINITY});
}

// The files in folder that the process holds open for writing, read from
// /proc: an unnamed file shows there as "folder/#12345 (deleted)".
std::vector<std::string> WritersIn(pid_t pid, const std::filesystem::path& folder) {
  std::vector<std::string> writers;
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string prefix = folder.string() + "/";
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (ec || target.rfind(prefix, 0) != 0) continue;
    std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("flags:", 0) == 0 && (std::strtoul(line.c_str() + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY)
        writers.push_back(target);
    }
  }
  return writers;
}

// A run of quavette traced system call by system call (see RunTraced).
struct TracedRun {
  bool traced = false;  // false where the system lets no process be traced
  int writePoints = 0;  // stops while a file was open for writing in the folder
  bool killed = false;
};

bool WritesNamesOrCloses(long long nr) {
  switch (nr) {
    case SYS_write: case SYS_writev: case SYS_pwrite64: case SYS_pwritev: case SYS_pwritev2:
    case SYS_fsync: case SYS_fdatasync: case SYS_sync_file_range: case SYS_ftruncate: case SYS_fallocate:
    case SYS_fchmod: case SYS_fchown: case SYS_link: case SYS_linkat: case SYS_rename: case SYS_renameat:
    case SYS_renameat2: case SYS_close:
      return true;
    default:
      return false;
  }
}

// Runs quavette with args under ptrace, stopping it at the entry of every
// system call that writes, syncs, names or closes a file (WritesNamesOrCloses).
// Each such stop where the process holds a file open for writing in folder
// is a writing point; at the point numbered killAt (from 0) the process is
// killed there and then. A killAt of -1 lets it run to its end.
TracedRun RunTraced(const std::vector<std::string>& args, const std::string& tmpdir, const std::string& errPath,
                    const std::filesystem::path& folder, int killAt) {
  const Launch launch{.args = args, .tmpdir = tmpdir, .errPath = errPath};
  TracedRun run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    faulttest::SetUpChild(launch);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the leak check cannot run under ptrace
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    faulttest::ExecQuavette(launch);
  }
  int status = 0;
  // It stops at its start, or ended at once: 126 when it could not be traced.
  run.traced = true;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    run.traced = !(WIFEXITED(status) && WEXITSTATUS(status) == 126);
    return run;
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
  int pass = 0;  // a signal to hand on to the process
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
    pass = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) break;  // it ended
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
          info.op == PTRACE_SYSCALL_INFO_ENTRY && WritesNamesOrCloses(static_cast<long long>(info.entry.nr)) &&
          !WritersIn(pid, folder).empty() && run.writePoints++ == killAt) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        run.killed = true;
        break;
      }
    } else if (stop != SIGTRAP) {  // SIGTRAP: the stop at an exec
      pass = stop;
    }
  }
  return run;
}


// The WAVE bytes a sound database holds, put back together; empty when the
// file is not a whole sound database.
std::vector<std::uint8_t> WaveOf(const std::string& path) {
  palmdb::PalmDatabase db(path, palmdb::PalmDatabaseKind::Resource);
  if (!db.Open(false, false, false)) return {};
  std::vector<std::uint8_t> wave;
  for (unsigned k = 0;; ++k) {
    char type[8];
    std::snprintf(type, sizeof type, "w%03u", k % 1000);
    const auto slice = db.FindResource(type, 1);
    if (!slice) break;
    wave.insert(wave.end(), slice->data.begin(), slice->data.end());
  }
  if (!db.HasResource("wavn", 1)) return {};
  return wave;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    input = files / "tone.wav";
    testsupport::WriteFile(input, testsupport::MakeWave(22050, 2, 22050 * 4));  // 4 s
    output = out / "tone.prc";
    old = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
    testsupport::WriteFile(output, old);
  }
  testsupport::ScratchDir files, out, temp;
  std::string input, output;
  std::vector<std::uint8_t> old;
};

}  // namespace

TEST_F(Faults, ADiskThatFillsWhileSavingLeavesTheOldFile) {
  // The exported WAVE (44 + 2 x 44100 bytes) still fits; the database,
  // which holds it and a little more, does not.
  const rlim_t limit = 44 + 2 * 44100 + 16;
  const Child child = Start({"convert", input, "-o", output, "--force"}, temp.path(), files / "err", limit);
  EXPECT_EQ(Wait(child), 1);
  EXPECT_NE(Text(child.errPath).find("There was an error writing the PRC file."), std::string::npos)
      << Text(child.errPath);
  EXPECT_EQ(testsupport::ReadFile(output), old);
  EXPECT_EQ(out.Entries(), std::vector<std::string>{"tone.prc"});
  EXPECT_TRUE(temp.Entries().empty());
}

TEST_F(Faults, ACopyThatCannotBeWrittenWholeLeavesTheOldFile) {
  // A database bigger than the file-size limit, copied over a small file.
  const std::string source = files / "big.pdb";
  {
    palmdb::PalmDatabase db(source, palmdb::PalmDatabaseKind::Record);
    ASSERT_TRUE(db.Open(true, true, false));
    const std::vector<std::uint8_t> record(1000, 0x42);
    std::uint32_t id = 0;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(db.AddRecordWithNewId(id, record, 0, 0xFFFF, true));
    ASSERT_TRUE(db.Close());
  }
  const std::string target = out / "tone.prc";
  const Child child = Start({"copy", source, target}, temp.path(), files / "err", 50000);
  EXPECT_EQ(Wait(child), 1);
  EXPECT_NE(Text(child.errPath).find(target + ": "), std::string::npos) << Text(child.errPath);
  EXPECT_EQ(testsupport::ReadFile(target), old);
  EXPECT_EQ(out.Entries(), std::vector<std::string>{"tone.prc"});
}

TEST_F(Faults, AKilledSaveLeavesTheOldFileOrTheWholeNewOne) {
  // A minute of sound: a database of about 1.3 MB.
  testsupport::WriteFile(input, testsupport::MakeWave(11025, 1, 11025 * 60));
  const std::vector<std::string> args = {"convert", input, "-o", output, "--force"};
  const std::filesystem::path folder = std::filesystem::canonical(out.path());

  // A whole run first, traced: how many points of writing there are, and the
  // bytes a whole new file holds.
  const TracedRun whole = RunTraced(args, temp.path(), files / "err", folder, -1);
  if (!whole.traced) GTEST_SKIP() << "skipped: this system lets no process be traced (ptrace)";
  ASSERT_FALSE(whole.killed);
  ASSERT_GT(whole.writePoints, 0) << "the save was never seen writing into the output's folder";
  const std::vector<std::uint8_t> wave = WaveOf(output);
  ASSERT_GT(wave.size(), 44u);
  testsupport::WriteFile(output, old);

  // Then a kill at each point (or at points spread over them, if many): the
  // process is stopped at a system call that writes, syncs, names or closes
  // a file while it holds a file open for writing in the output's folder, so
  // every kill lands while the new file is being written.
  const int points = whole.writePoints;
  const int rounds = std::min(points, 16);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < rounds; ++round) {
    const int at = static_cast<int>(static_cast<long long>(round) * points / rounds);
    SCOPED_TRACE("killed at writing point " + std::to_string(at) + " of " + std::to_string(points));
    const TracedRun run = RunTraced(args, temp.path(), files / "err", folder, at);
    ASSERT_TRUE(run.killed);
    const std::vector<std::uint8_t> now = testsupport::ReadFile(output);
    if (now == old) {
      ++sawOld;
    } else {
      ASSERT_EQ(WaveOf(output), wave) << "neither the old file nor a whole new one";
      ++sawNew;
      testsupport::WriteFile(output, old);
    }
    // A second name can appear only between naming the finished file and
    // moving it over the output: it must then be whole.
    for (const std::string& name : out.Entries()) {
      if (name == "tone.prc") continue;
      ASSERT_EQ(WaveOf(out / name), wave) << name << " was left behind unfinished";
      std::filesystem::remove(out / name);
    }
  }
  RecordProperty("writingPoints", points);
  RecordProperty("old", sawOld);
  RecordProperty("new", sawNew);
  EXPECT_GT(sawOld, 0) << "no kill came before the output was replaced";
}

TEST_F(Faults, OutputsThatCannotBeWrittenAreRefusedWithAMessage) {
  const struct {
    std::string what;
    std::vector<std::string> args;
    std::string tmpdir;
    const char* says;
  } cases[] = {
      {"missing folder", {"convert", input, "-o", out / "none/x.prc"}, temp.path(), "error writing the PRC file"},
      {"output is a folder", {"convert", input, "-o", out.path(), "--force"}, temp.path(), "is a folder"},
      {"no temporary folder", {"convert", input, "-o", out / "x.prc"}, files / "none", "Unable to create temporary file."},
      {"input missing", {"convert", files / "gone.wav", "-o", out / "x.prc"}, temp.path(), "gone.wav: "},
  };
  for (const auto& c : cases) {
    const Child child = Start(c.args, c.tmpdir, files / "err");
    EXPECT_EQ(Wait(child), 1) << c.what;
    EXPECT_NE(Text(child.errPath).find(c.says), std::string::npos) << c.what << ": " << Text(child.errPath);
    EXPECT_EQ(out.Entries(), std::vector<std::string>{"tone.prc"}) << c.what;
    EXPECT_EQ(testsupport::ReadFile(output), old) << c.what;
    EXPECT_TRUE(temp.Entries().empty()) << c.what;
  }
  if (::geteuid() != 0) {  // root writes into read-only folders all the same
    ::chmod(out.path().c_str(), 0555);
    const Child child = Start({"convert", input, "-o", output, "--force"}, temp.path(), files / "err");
    EXPECT_EQ(Wait(child), 1);
    ::chmod(out.path().c_str(), 0755);
    EXPECT_EQ(testsupport::ReadFile(output), old);
  }
}

TEST_F(Faults, PlayAsSavedNamesTheTemporaryWhenItCannotBeMadeOrWritten) {
  const std::string notAFolder = files / "plain", missing = files / "none", played = files / "played.raw";
  testsupport::WriteFile(notAFolder, old);
  const struct {
    std::string what;
    std::string tmpdir;
    rlim_t limit;
    std::string says;  // all that is said: nothing about the input
  } cases[] = {
      {"TMPDIR is a file", notAFolder, RLIM_INFINITY,
       "quavette: cannot create a temporary file in " + notAFolder + ": Not a directory\n"},
      {"TMPDIR is missing", missing, RLIM_INFINITY,
       "quavette: cannot create a temporary file in " + missing + ": No such file or directory\n"},
      {"the disk fills", temp.path(), 20000,
       "quavette: cannot write the temporary WAVE file in " + temp.path().string() + ": File too large\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Child child = faulttest::Start(Launch{.args = {"play", input, "--as-saved"},
                                                .tmpdir = c.tmpdir,
                                                .errPath = files / "err",
                                                .fileSizeLimit = c.limit,
                                                .ignoreFileSizeSignal = c.limit != RLIM_INFINITY,
                                                .env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", played}}});
    EXPECT_EQ(Wait(child), 1);
    EXPECT_EQ(Text(child.errPath), c.says);
    EXPECT_TRUE(temp.Entries().empty());
    EXPECT_FALSE(std::filesystem::exists(played)) << "nothing is played";
  }
}
