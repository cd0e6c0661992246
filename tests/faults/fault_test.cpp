// Saving under failure: a full disk, a process killed part-way, outputs that
// cannot be written. What the user had must survive, whole, every time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "palmdb/palm_database.h"
#include "support/test_files.h"

namespace {

struct Child {
  pid_t pid = -1;
  std::string errPath;
};

// Starts quavette with args; TMPDIR names the temporary folder, and when
// fileSizeLimit is set, writing beyond it fails (SIGXFSZ ignored) like a full disk.
Child Start(const std::vector<std::string>& args, const std::string& tmpdir, const std::string& errPath,
            rlim_t fileSizeLimit = RLIM_INFINITY) {
  std::vector<std::string> argv = {QUAVETTE_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  Child child;
  child.errPath = errPath;
  child.pid = ::fork();
  if (child.pid == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    if (fileSizeLimit != RLIM_INFINITY) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(QUAVETTE_EXE, cargs.data());
    ::_exit(127);
  }
  return child;
}

int Wait(const Child& child) {
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Text(const std::string& path) {
  const auto bytes = testsupport::ReadFile(path);
  return {bytes.begin(), bytes.end()};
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
  // A clean run first, for the bytes a whole new file holds and its time.
  const std::string reference = out / "reference.prc";
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Start({"convert", input, "-o", reference}, temp.path(), files / "err")), 0);
  const auto runTime = std::chrono::steady_clock::now() - begin;
  const std::vector<std::uint8_t> wave = WaveOf(reference);
  ASSERT_GT(wave.size(), 44u);
  std::filesystem::remove(reference);

  std::mt19937 rng(20261216);
  std::uniform_int_distribution<long long> delay(
      0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 40; ++round) {
    const Child child = Start({"convert", input, "-o", output, "--force"}, temp.path(), files / "err");
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    ::kill(child.pid, SIGKILL);
    Wait(child);
    const std::vector<std::uint8_t> now = testsupport::ReadFile(output);
    if (now == old) {
      ++sawOld;
    } else {
      ASSERT_EQ(WaveOf(output), wave) << "round " << round << ": neither the old file nor a whole new one";
      ++sawNew;
      testsupport::WriteFile(output, old);
    }
    ASSERT_EQ(out.Entries(), std::vector<std::string>{"tone.prc"}) << "round " << round;
  }
  RecordProperty("old", sawOld);
  RecordProperty("new", sawNew);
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
