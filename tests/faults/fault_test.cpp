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
#include "faults/traced_run.h"
#include "support/small_database.h"
#include "support/test_files.h"

namespace {

using faulttest::Child;
using faulttest::Launch;
using faulttest::Text;
using faulttest::TracedRun;
using faulttest::Wait;

// A traced run of quavette that is killed at writing point killAt (-1: none).
TracedRun RunTraced(const std::vector<std::string>& args, const std::string& tmpdir, const std::string& errPath,
                    const std::filesystem::path& folder, int killAt) {
  return faulttest::RunTraced(Launch{.args = args, .tmpdir = tmpdir, .errPath = errPath}, folder, killAt,
                              [](pid_t pid) { ::kill(pid, SIGKILL); });
}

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
  testsupport::SmallDatabase big(source, palmdb::PalmDatabaseKind::Record);
  for (int i = 0; i < 100; ++i) big.Record(std::vector<std::uint8_t>(1000, 0x42));
  ASSERT_TRUE(big.Write());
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
  ASSERT_FALSE(whole.acted);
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
    ASSERT_TRUE(run.acted);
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
