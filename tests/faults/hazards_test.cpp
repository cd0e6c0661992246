// Every command that writes, against every hazard to what the user owns: an
// output that exists, the input under the output's name (through a
// symbolic and a hard link), an output that is no regular file, a read-only
// target, a full disk (the file-size limit), a termination signal while the
// new file is written and as it is published, and the edited file replaced
// while the command works. Each row names the outcome; in every row nothing
// the user had is lost and nothing is left behind. A new command that
// writes gets its rows here. play --as-saved writes only its temporary: its
// signals and temporary faults are tried in the safety and fault tests, and
// the dialog's Save, which asks the same output check, in the save
// pipeline's tests.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "faults/child_process.h"
#include "faults/traced_run.h"
#include "palmdb/palm_database.h"
#include "support/small_database.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using faulttest::Launch;
using faulttest::Text;

enum class Hazard {
  ExistingOutput,      // a file stands at the output, and no --force
  SymlinkToInput,      // the output is a symbolic link to the input (--force)
  HardLinkToInput,     // the output is a hard link to the input (--force)
  NotARegularFile,     // a FIFO stands at the output (--force)
  ReadOnlyTarget,      // the file at the output is read-only (0444), no --force
  FileSizeLimit,       // writes fail past a size, as on a full disk
  SignalWhileWriting,  // SIGTERM at the first point of writing
  SignalAtPublishing,  // SIGTERM at the last point of writing
  ReplacedMeanwhile,   // the edited file is replaced by another version while the command works
};

const char* Name(Hazard h) {
  switch (h) {
    case Hazard::ExistingOutput: return "an existing output";
    case Hazard::SymlinkToInput: return "the input through a symbolic link";
    case Hazard::HardLinkToInput: return "the input through a hard link";
    case Hazard::NotARegularFile: return "a FIFO as the output";
    case Hazard::ReadOnlyTarget: return "a read-only target";
    case Hazard::FileSizeLimit: return "the file-size limit";
    case Hazard::SignalWhileWriting: return "SIGTERM while writing";
    case Hazard::SignalAtPublishing: return "SIGTERM at publishing";
    case Hazard::ReplacedMeanwhile: return "the edited file replaced meanwhile";
  }
  return "";
}

// The files a case starts from, all in one folder.
struct Work {
  testsupport::ScratchDir dir, temp, logs;
  std::string wav, wav2, database, sound, folder;

  std::string At(const std::string& name) const { return dir / name; }
};

// What every file and folder under root holds, by its path from root.
using Snapshot = std::map<std::string, std::vector<std::uint8_t>>;

Snapshot Take(const fs::path& root) {
  Snapshot shot;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    const auto status = entry.symlink_status();
    if (fs::is_regular_file(status)) {
      shot[name] = testsupport::ReadFile(entry.path());
    } else if (fs::is_symlink(status)) {
      shot[name + " -> " + fs::read_symlink(entry.path()).string()] = {};
    } else {
      shot[name + (fs::is_directory(status) ? "/" : " (special)")] = {};
    }
  }
  return shot;
}

// A Palm database's three dates (bytes 36 to 47) differ between two runs
// that make one; a whole result is otherwise the same.
Snapshot WithoutDates(Snapshot shot) {
  for (auto& [name, bytes] : shot) {
    if ((name.ends_with(".prc") || name.ends_with(".pdb")) && bytes.size() >= 48) {
      std::fill(bytes.begin() + 36, bytes.begin() + 48, 0);
    }
  }
  return shot;
}

// The names whose entries differ between two snapshots, for a failure's message.
std::string Differences(const Snapshot& a, const Snapshot& b) {
  std::string names;
  for (const auto& [name, bytes] : a) {
    const auto other = b.find(name);
    if (other == b.end()) names += " " + name + " (gone)";
    else if (other->second != bytes) names += " " + name + " (changed)";
  }
  for (const auto& [name, bytes] : b) {
    if (!a.contains(name)) names += " " + name + " (new)";
  }
  return names;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct Command {
  std::string name;
  // The arguments that write `output`; force adds --force where the command has it.
  std::function<std::vector<std::string>(const Work&, const std::string& output, bool force)> args;
  // The file that stands for the command's input in the link rows.
  std::function<std::string(const Work&)> input;
    // Where it writes in the work folder: the hazards stand there.
  std::string output;
};

struct Row {
  Hazard hazard;
  int status;        // the exit status expected
  std::string says;  // a part of what standard error says
};

class Hazards : public ::testing::TestWithParam<std::pair<Command, std::vector<Row>>> {
 protected:
  // Makes the inputs every command reads: two sounds, a record database
  // with a record larger than the file-size rows allow, a sound database
  // (by convert) and a folder (by unpack).
  static void MakeInputs(Work& w) {
    w.wav = w.At("tone.wav");
    w.wav2 = w.At("second.wav");
    testsupport::WriteFile(w.wav, testsupport::MakeWave(22050, 2, 22050));
    testsupport::WriteFile(w.wav2, testsupport::MakeWave(11025, 1, 11025));
    w.database = w.At("notes.pdb");
    // Fixed dates, so that inputs made twice are the same bytes.
    ASSERT_TRUE(testsupport::SmallDatabase(w.database, palmdb::PalmDatabaseKind::Record)
                    .Name("Notes")
                    .Created(3000000000u)
                    .BackedUp(0)
                    .Record(Bytes("a note"))
                    .Record(std::vector<std::uint8_t>(6000, 0x5A))
                    .Modified(3000000001u)
                    .Write());
    w.sound = w.At("sound.prc");
    w.folder = w.At("unpacked");
    for (const auto& args : std::vector<std::vector<std::string>>{{"convert", w.wav, "-o", w.sound, "--end", "0.500"},
                                                                 {"unpack", w.database, "-d", w.folder}}) {
      const auto child = faulttest::Start(Launch{.args = args, .tmpdir = w.temp.path(), .errPath = w.logs / "setup"});
      ASSERT_EQ(faulttest::Wait(child), 0) << args[0] << ": " << Text(w.logs / "setup");
    }
  }

  // Puts the hazard in place at output; false where it does not apply.
  static void Prepare(Hazard hazard, const Command& command, const Work& w, const std::string& output) {
    switch (hazard) {
      case Hazard::ExistingOutput:
        testsupport::WriteFile(output, Bytes("the user's own file"));
        break;
      case Hazard::SymlinkToInput:
        fs::create_symlink(command.input(w), output);
        break;
      case Hazard::HardLinkToInput:
        fs::create_hard_link(command.input(w), output);
        break;
      case Hazard::NotARegularFile:
        ASSERT_EQ(::mkfifo(output.c_str(), 0644), 0);
        break;
      case Hazard::ReadOnlyTarget:
        if (!fs::exists(output)) testsupport::WriteFile(output, Bytes("the user's own file"));
        ASSERT_EQ(::chmod(output.c_str(), 0444), 0);
        break;
      default:
        break;
    }
  }

  static bool Forced(Hazard hazard) {
    return hazard == Hazard::SymlinkToInput || hazard == Hazard::HardLinkToInput ||
           hazard == Hazard::NotARegularFile;
  }
};

TEST_P(Hazards, NothingIsLostAndNothingLeftBehind) {
  const auto& [command, rows] = GetParam();
  for (const Row& row : rows) {
    SCOPED_TRACE(command.name + ", " + Name(row.hazard));
    Work w;
    MakeInputs(w);
    if (HasFatalFailure()) return;
    const std::string output = w.At(command.output);
    Prepare(row.hazard, command, w, output);
    if (HasFatalFailure()) return;
    const std::vector<std::string> args = command.args(w, output, Forced(row.hazard));
    Launch launch{.args = args, .tmpdir = w.temp.path(), .errPath = w.logs / "err"};
    Snapshot before = Take(w.dir.path());

    int status = -1;
    Snapshot whole;  // what a whole run leaves, for the rows that stop one
    if (row.hazard == Hazard::FileSizeLimit) {
      launch.fileSizeLimit = 4096;
      launch.ignoreFileSizeSignal = true;
      status = faulttest::Wait(faulttest::Start(launch));
    } else if (row.hazard == Hazard::SignalWhileWriting || row.hazard == Hazard::SignalAtPublishing ||
               row.hazard == Hazard::ReplacedMeanwhile) {
      const fs::path folder = fs::canonical(w.dir.path());
      const auto full = faulttest::RunTraced(launch, folder, -1, [](pid_t) {});
      if (!full.traced) GTEST_SKIP() << "skipped: this system lets no process be traced (ptrace)";
      ASSERT_EQ(full.status, 0) << Text(launch.errPath);
      ASSERT_GT(full.writePoints, 0) << "the command was never seen writing";
      whole = WithoutDates(Take(w.dir.path()));
      // Back to the start, with a fresh set of inputs in the same place.
      fs::remove_all(w.dir.path());
      fs::create_directory(w.dir.path());
      MakeInputs(w);
      Prepare(row.hazard, command, w, output);
      before = Take(w.dir.path());
      const int at = row.hazard == Hazard::SignalAtPublishing ? full.writePoints - 1 : 0;
      const std::string other = w.At("their version");
      const auto act = [&](pid_t pid) {
        if (row.hazard == Hazard::ReplacedMeanwhile) {
          testsupport::WriteFile(other, testsupport::ReadFile(w.sound));
          fs::rename(other, output);
        } else {
          ::kill(pid, SIGTERM);
        }
      };
      const auto run = faulttest::RunTraced(launch, folder, at, act);
      ASSERT_TRUE(run.acted);
      status = run.status;
    } else {
      status = faulttest::Wait(faulttest::Start(launch));
    }

    const std::string err = Text(launch.errPath);
    EXPECT_EQ(status, row.status) << err;
    EXPECT_NE(err.find(row.says), std::string::npos) << err;
    EXPECT_TRUE(w.temp.Entries().empty()) << "a temporary was left behind";
    const Snapshot after = Take(w.dir.path());
    if (row.hazard == Hazard::ReplacedMeanwhile) {
      // Their version stands, whole, where the edit would have gone.
      EXPECT_EQ(testsupport::ReadFile(output), testsupport::ReadFile(w.sound));
      auto expected = before;
      expected.erase(fs::relative(output, w.dir.path()).string());
      auto now = after;
      now.erase(fs::relative(output, w.dir.path()).string());
      EXPECT_TRUE(now == expected) << Differences(expected, now);
    } else if (row.hazard == Hazard::SignalAtPublishing) {
      // Signals wait while the new file takes its name: what is left is
      // what was there, or the whole result, never a part.
      EXPECT_TRUE(after == before || WithoutDates(after) == whole)
          << "neither the old files nor the whole result:" << Differences(before, after) << "; against the whole:"
          << Differences(whole, WithoutDates(after));
    } else {
      EXPECT_TRUE(after == before) << "a file of the user's changed, or one was left behind:"
                                   << Differences(before, after);
    }
  }
}

const Command kConvert{
    "convert",
    [](const Work& w, const std::string& out, bool force) {
      std::vector<std::string> a = {"convert", w.wav, "-o", out, "--end", "0.500"};
      if (force) a.push_back("--force");
      return a;
    },
    [](const Work& w) { return w.wav; },
    "out.prc"};

// A batch writes tone.prc and second.prc beside its inputs; the hazards
// stand at the first of them.
const Command kBatch{
    "batch",
    [](const Work& w, const std::string&, bool force) {
      std::vector<std::string> a = {"convert", w.wav, w.wav2, "-d", w.dir.path(), "-j", "2", "--end", "0.500"};
      if (force) a.push_back("--force");
      return a;
    },
    [](const Work& w) { return w.wav; },
    "tone.prc"};

const Command kExtract{
    "extract",
    [](const Work& w, const std::string& out, bool force) {
      std::vector<std::string> a = {"extract", w.sound, "-o", out};
      if (force) a.push_back("--force");
      return a;
    },
    [](const Work& w) { return w.sound; },
    "out.wav"};

const Command kCopy{
    "copy",
    [](const Work& w, const std::string& out, bool force) {
      std::vector<std::string> a = {"copy", w.database, out};
      if (force) a.push_back("--force");
      return a;
    },
    [](const Work& w) { return w.database; },
    "out.pdb"};

const Command kPack{
    "pack",
    [](const Work& w, const std::string& out, bool force) {
      std::vector<std::string> a = {"pack", w.folder, "-o", out};
      if (force) a.push_back("--force");
      return a;
    },
    [](const Work& w) { return w.folder + "/header.json"; },
    "out.pdb"};

const Command kUnpack{
    "unpack",
    [](const Work& w, const std::string& out, bool) {
      return std::vector<std::string>{"unpack", w.database, "-d", out};
    },
    [](const Work& w) { return w.database; },
    "out"};

const Command kSet{
    "set",
    [](const Work&, const std::string& out, bool) {
      return std::vector<std::string>{"set", out, "--name", "Edited"};
    },
    [](const Work& w) { return w.database; },
    "notes.pdb"};

constexpr int kInterrupted = 128 + SIGTERM;

// The rows common to the commands that write a new file with --force.
std::vector<Row> FileRows(const std::string& output, const std::string& isTheInput, const std::string& tooLarge) {
  return {
      {Hazard::ExistingOutput, 1, output + ": already exists; use --force to replace it"},
      {Hazard::SymlinkToInput, 1, isTheInput},
      {Hazard::HardLinkToInput, 1, isTheInput},
      {Hazard::NotARegularFile, 1, "not a regular file"},
      {Hazard::ReadOnlyTarget, 1, output + ": already exists; use --force to replace it"},
      {Hazard::FileSizeLimit, 1, tooLarge},
      {Hazard::SignalWhileWriting, kInterrupted, "quavette: interrupted"},
      {Hazard::SignalAtPublishing, kInterrupted, "quavette: interrupted"},
  };
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommandThatWrites, Hazards,
    ::testing::Values(
        std::pair{kConvert, FileRows("out.prc", "out.prc: is the sound file being converted; choose another output",
                                     "cannot write the temporary WAVE file")},
        std::pair{kExtract, FileRows("out.wav", "out.wav: is the database being extracted; choose another output",
                                     "out.wav: write failed: File too large")},
        std::pair{kCopy, FileRows("out.pdb", "out.pdb: is the database being copied; choose another output",
                                  "write failed: File too large")},
        std::pair{kPack, FileRows("out.pdb", "is in the folder being packed", "write failed: File too large")},
        // A batch refuses an output that is an input before any work; its
        // jobs run in processes of their own, whose signals are tried in
        // the safety test.
        std::pair{kBatch,
                  std::vector<Row>{
                      {Hazard::SymlinkToInput, 2, "tone.prc, which is that input itself"},
                      {Hazard::HardLinkToInput, 2, "tone.prc, which is that input itself"},
                      {Hazard::FileSizeLimit, 1, "0 converted, 2 failed"},
                  }},
        std::pair{kUnpack,
                  std::vector<Row>{
                      {Hazard::ExistingOutput, 1, "out: already exists; choose another folder with -d"},
                      {Hazard::SymlinkToInput, 1, "out: already exists; choose another folder with -d"},
                      {Hazard::NotARegularFile, 1, "out: already exists; choose another folder with -d"},
                      {Hazard::FileSizeLimit, 1, "File too large"},
                      {Hazard::SignalWhileWriting, kInterrupted, "quavette: interrupted"},
                      {Hazard::SignalAtPublishing, kInterrupted, "quavette: interrupted"},
                  }},
        std::pair{kSet,
                  std::vector<Row>{
                      {Hazard::ReadOnlyTarget, 1, "notes.pdb: is read-only; use --force to edit it"},
                      {Hazard::FileSizeLimit, 1, "notes.pdb: write failed: File too large"},
                      {Hazard::SignalWhileWriting, kInterrupted, "quavette: interrupted"},
                      {Hazard::SignalAtPublishing, kInterrupted, "quavette: interrupted"},
                      {Hazard::ReplacedMeanwhile, 1,
                       "notes.pdb: changed while it was being rewritten; it was left as it is"},
                  }}),
    [](const auto& param) { return param.param.first.name; });

}  // namespace
