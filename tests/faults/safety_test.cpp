// What the user owns is never lost: no replacement without --force even when
// the output appears during the conversion, only regular files replaced, the
// input never written, nothing left behind by a signal (to one conversion or
// to a batch of them), long names, and no save of a sound that changed while
// it was read.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/child_process.h"
#include "palmdb/palm_database.h"
#include "support/small_database.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using faulttest::Child;
using faulttest::Launch;
using faulttest::Start;
using faulttest::Text;
using faulttest::Wait;
using faulttest::WaitForOpenFile;

class Safety : public ::testing::Test {
 protected:
  void SetUp() override {
    input = files / "tone.wav";
    // Long enough that a test can act while it converts, even under the sanitizers.
    testsupport::WriteFile(input, testsupport::MakeWave(22050, 2, 22050 * 120));
    output = out / "tone.prc";
  }

  Child Convert(std::vector<std::string> args, const std::string& err = "err") {
    args.insert(args.begin(), "convert");
    return Start(Launch{.args = args, .tmpdir = temp.path(), .errPath = files / err});
  }

  // The sound's temporary, as /proc shows an open file of the child: it has
  // no name, only its folder.
  std::string Temporary() const { return temp.path().string() + "/"; }

  testsupport::ScratchDir files, out, temp;
  std::string input, output;
};

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

bool IsDatabase(const std::string& path) {
  palmdb::PalmDatabase db(path, palmdb::PalmDatabaseKind::Resource);
  const bool opened = db.Open(false, false, false);
  const bool ok = opened && db.HasResource("w000", 1) && db.HasResource("wavn", 1);
  db.CloseWithoutSaving();
  return ok;
}

// The processes that parent started and has not reaped yet, once one of them
// holds a file in folder open (its sound temporary); empty when none did
// within 20 s. A batch runs each conversion as a child of its own.
std::vector<pid_t> WaitForATemporaryInAChild(const Child& parent, const std::string& folder) {
  const std::string list = "/proc/" + std::to_string(parent.pid) + "/task/" + std::to_string(parent.pid) + "/children";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<pid_t> children;
    std::ifstream in(list);
    for (pid_t pid = 0; in >> pid;) children.push_back(pid);
    for (pid_t pid : children) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError).string().starts_with(folder)) return children;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

}  // namespace

TEST_F(Safety, AnOutputThatAppearsDuringTheConversionIsNotReplaced) {
  const Child child = Convert({input, "-o", output});
  ASSERT_TRUE(WaitForOpenFile(child, Temporary())) << Text(child.errPath);
  testsupport::WriteFile(output, Bytes("made meanwhile"));
  EXPECT_EQ(Wait(child), 1);
  EXPECT_NE(Text(child.errPath).find(output + " already exists"), std::string::npos) << Text(child.errPath);
  EXPECT_EQ(testsupport::ReadFile(output), Bytes("made meanwhile"));
  EXPECT_EQ(out.Entries(), std::vector<std::string>{"tone.prc"});
}

TEST_F(Safety, TwoConversionsToOneNewNameNeverBothSucceed) {
  // Under load the second may find the first's output already there and
  // stop at once; either way exactly one output is made and one refusal said.
  const Child first = Convert({input, "-o", output}, "err1");
  const Child second = Convert({input, "-o", output}, "err2");
  const int a = Wait(first);
  const int b = Wait(second);
  EXPECT_EQ(a + b, 1) << Text(first.errPath) << Text(second.errPath);
  EXPECT_NE((Text(first.errPath) + Text(second.errPath)).find("already exists"), std::string::npos);
  EXPECT_TRUE(IsDatabase(output));
  EXPECT_EQ(out.Entries(), std::vector<std::string>{"tone.prc"});
}

TEST_F(Safety, OnlyRegularFilesAreReplaced) {
  const std::string fifo = out / "fifo.prc";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string socketPath = out / "socket.prc";
  {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
  }
  std::vector<std::string> nodes = {fifo, socketPath};
  const std::string device = out / "null.prc";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    nodes.push_back(device);
  } else {
    ASSERT_NE(::geteuid(), 0u) << "root can make a device node";
    std::printf("note: the device-node case needs root; a FIFO and a socket are tried\n");
  }
  const std::string database = files / "db.pdb";
  ASSERT_TRUE(testsupport::SmallDatabase(database, palmdb::PalmDatabaseKind::Record).Write());
  for (const std::string& node : nodes) {
    const auto type = fs::symlink_status(node).type();
    const std::vector<std::vector<std::string>> commands = {
        {"convert", input, "-o", node}, {"convert", input, "-o", node, "--force"}, {"copy", database, node}};
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0] + " " + args.back() + " to " + node);
      const Child child = Start(Launch{.args = args, .tmpdir = temp.path(), .errPath = files / "err"});
      EXPECT_EQ(Wait(child), 1);
      EXPECT_NE(Text(child.errPath).find("not a regular file"), std::string::npos) << Text(child.errPath);
      EXPECT_EQ(fs::symlink_status(node).type(), type);
    }
  }
  EXPECT_EQ(out.Entries().size(), nodes.size());
}

TEST_F(Safety, ADanglingLinkCountsAsAnExistingOutput) {
  const std::string link = out / "link.prc";
  fs::create_symlink("target.prc", link);
  Child child = Convert({input, "-o", link, "--end", "1"});
  EXPECT_EQ(Wait(child), 1);
  EXPECT_NE(Text(child.errPath).find("already exists"), std::string::npos) << Text(child.errPath);
  EXPECT_FALSE(fs::exists(out / "target.prc"));

  child = Convert({input, "-o", link, "--end", "1", "--force"});
  EXPECT_EQ(Wait(child), 0) << Text(child.errPath);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(IsDatabase(out / "target.prc"));
}

TEST_F(Safety, TheInputIsNeverTheOutput) {
  const std::string named = files / "take.prc";  // a sound whose default output name is itself
  fs::copy_file(input, named);
  const std::string link = out / "link.wav";
  fs::create_symlink(input, link);
  const struct {
    std::string what;
    std::vector<std::string> args;
    std::string cwd;
    std::string guarded;
  } cases[] = {
      {"same path", {"convert", input, "-o", input, "--force"}, "", input},
      {"through a link", {"convert", input, "-o", link, "--force"}, "", input},
      {"default name", {"convert", "take.prc", "--force"}, files.path(), named},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = testsupport::ReadFile(c.guarded);
    const Child child = Start(Launch{.args = c.args, .tmpdir = temp.path(), .errPath = out / "err", .cwd = c.cwd});
    EXPECT_EQ(Wait(child), 1);
    EXPECT_NE(Text(child.errPath).find("is the sound file being converted"), std::string::npos)
        << Text(child.errPath);
    EXPECT_EQ(testsupport::ReadFile(c.guarded), before);
  }

  // A database is never copied onto itself: it stays byte for byte.
  const std::string database = files / "db.pdb";
  ASSERT_TRUE(testsupport::SmallDatabase(database, palmdb::PalmDatabaseKind::Record).Record(Bytes("a record")).Write());
  const auto before = testsupport::ReadFile(database);
  const Child copy = Start(Launch{.args = {"copy", database, database}, .tmpdir = temp.path(), .errPath = files / "err"});
  EXPECT_EQ(Wait(copy), 1);
  EXPECT_NE(Text(copy.errPath).find("is the database being copied"), std::string::npos) << Text(copy.errPath);
  EXPECT_EQ(testsupport::ReadFile(database), before);
}

TEST_F(Safety, ASignalLeavesNothingBehind) {
  const auto old = Bytes("old file");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    testsupport::WriteFile(output, old);
    const Child child = Convert({input, "-o", output, "--force"});
    ASSERT_TRUE(WaitForOpenFile(child, Temporary()));
    ::kill(child.pid, sig);
    EXPECT_EQ(Wait(child), 128 + sig);
    EXPECT_EQ(Text(child.errPath), "quavette: interrupted\n");
    EXPECT_EQ(testsupport::ReadFile(output), old);
    EXPECT_EQ(out.Entries(), std::vector<std::string>{"tone.prc"});
    EXPECT_TRUE(temp.Entries().empty());
  }
}

TEST_F(Safety, ASignalStopsPlayAsItStopsConvert) {
  // SDL's disk driver plays into a file, in real time, so playing lasts as
  // long as the sound; the file is made once the sound device opens, after
  // any conversion.
  const std::string played = files / "played.raw";
  const struct {
    std::string phase;
    std::vector<std::string> args;
    std::string waitForOpen;  // the signal comes once the child holds it open
  } phases[] = {
      {"converting as saved", {"play", input, "--as-saved", "--normalize"}, Temporary()},
      {"playing as saved", {"play", input, "--as-saved", "--end", "20"}, played},
      {"playing", {"play", input}, played},
  };
  for (const auto& p : phases) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(p.phase + ", " + ::strsignal(sig));
      fs::remove(played);
      const Child child = Start(Launch{.args = p.args,
                                       .tmpdir = temp.path(),
                                       .errPath = files / "err",
                                       .env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", played}}});
      ASSERT_TRUE(WaitForOpenFile(child, p.waitForOpen)) << Text(child.errPath);
      ::kill(child.pid, sig);
      EXPECT_EQ(Wait(child), 128 + sig);
      // SDL's disk driver may say a line of its own first; ours is the last
      // and the only one.
      const std::string err = Text(child.errPath);
      EXPECT_TRUE(err.ends_with("quavette: interrupted\n")) << err;
      EXPECT_EQ(err.find("quavette: "), err.rfind("quavette: ")) << err;
      if (p.waitForOpen == Temporary()) {
        EXPECT_FALSE(fs::exists(played)) << "the signal came after the conversion";
      }
      EXPECT_TRUE(temp.Entries().empty());
    }
  }
}

TEST_F(Safety, ASignalToABatchStopsEveryConversionAndLeavesNothingBehind) {
  const std::string second = files / "second.wav";
  fs::copy_file(input, second);
  const auto old = Bytes("old file");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    testsupport::WriteFile(output, old);
    const Child child = Convert({input, second, "-d", out.path(), "-j", "2", "--force"});
    const std::vector<pid_t> conversions = WaitForATemporaryInAChild(child, Temporary());
    ASSERT_FALSE(conversions.empty()) << Text(child.errPath);
    ::kill(child.pid, sig);
    EXPECT_EQ(Wait(child), 128 + sig);
    EXPECT_EQ(Text(child.errPath), "quavette: interrupted\n");
    EXPECT_EQ(testsupport::ReadFile(output), old);
    EXPECT_EQ(out.Entries(), std::vector<std::string>{"tone.prc"});
    EXPECT_TRUE(temp.Entries().empty());
    // The batch ended its conversions and waited for them before it exited.
    for (pid_t pid : conversions) EXPECT_EQ(::kill(pid, 0), -1) << pid << " still runs";
  }
}

TEST_F(Safety, AKilledConversionLeavesNoTemporary) {
  const Child child = Convert({input, "-o", output});
  ASSERT_TRUE(WaitForOpenFile(child, Temporary()));
  ::kill(child.pid, SIGKILL);
  Wait(child);
  EXPECT_TRUE(temp.Entries().empty());
  EXPECT_TRUE(out.Entries().empty());
}

TEST_F(Safety, AFileSizeLimitIsReportedAsAFailedWrite) {
  // The signal keeps its default action, as in a shell: the write must fail
  // and be reported, not end the program.
  const struct {
    std::string what;
    rlim_t limit;
    std::string says;
  } cases[] = {
      {"the temporary", 200000, "cannot write the temporary WAVE file in " + temp.path().string() + ": File too large"},
      {"the output", 44 + 2 * 11025 * 10 + 16, output + ": write failed: File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Child child =
        Start(Launch{.args = {"convert", input, "-o", output, "--end", "10"},
                     .tmpdir = temp.path(),
                     .errPath = files / "err",
                     .fileSizeLimit = c.limit});
    EXPECT_EQ(Wait(child), 1);
    EXPECT_NE(Text(child.errPath).find(c.says), std::string::npos) << Text(child.errPath);
    EXPECT_TRUE(out.Entries().empty());
    EXPECT_TRUE(temp.Entries().empty());
  }

  // unpack: a record file cut short by the limit takes the whole new folder
  // with it, not just the files written before it.
  const std::string database = files / "big.pdb";
  ASSERT_TRUE(testsupport::SmallDatabase(database, palmdb::PalmDatabaseKind::Record)
                  .Record(Bytes("small"))
                  .Record(std::vector<std::uint8_t>(64 * 1024, 0x5A))
                  .Write());
  const Child unpack = Start(Launch{.args = {"unpack", database, "-d", out / "parts"},
                                    .tmpdir = temp.path(),
                                    .errPath = files / "err",
                                    .fileSizeLimit = 16 * 1024});
  EXPECT_EQ(Wait(unpack), 1);
  EXPECT_NE(Text(unpack.errPath).find("File too large"), std::string::npos) << Text(unpack.errPath);
  EXPECT_TRUE(out.Entries().empty());
}

TEST_F(Safety, TheLongestNamesWork) {
  for (std::size_t length : {242u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".prc";
    const Child child = Convert({input, "-o", out / name, "--end", "1"});
    EXPECT_EQ(Wait(child), 0) << length << ": " << Text(child.errPath);
    EXPECT_TRUE(IsDatabase(out / name)) << length;
    fs::remove(out / name);
  }
}

TEST_F(Safety, ASoundRewrittenWhileItConvertsIsNotSaved) {
  // Rewritten in place: same file, same length, other sound (silence).
  const std::vector<std::uint8_t> silence(fs::file_size(input) - 44, 0);
  const Child child = Convert({input, "-o", output});
  ASSERT_TRUE(WaitForOpenFile(child, Temporary()));
  {
    const int fd = ::open(input.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, silence.data(), silence.size(), 44), static_cast<ssize_t>(silence.size()));
    ::close(fd);
  }
  EXPECT_EQ(Wait(child), 1);
  const std::string err = Text(child.errPath);
  EXPECT_NE(err.find("The sound file has changed since it was loaded.  Please choose it again."), std::string::npos)
      << err;
  EXPECT_NE(err.find(input + ": the file changed while it was converted"), std::string::npos) << err;
  EXPECT_TRUE(out.Entries().empty());
}
