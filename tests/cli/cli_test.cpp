// Runs the quavette command as a user would and checks its exit status and
// what it prints.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "palmdb/palm_database.h"
#include "palmdb/test_support.h"
#include "sounddb/sound_database.h"
#include "sounddb/sound_prc.h"
#include "support/requirements.h"
#include "support/small_database.h"
#include "support/test_files.h"

// Spawns the built quavette program as a child process for each check and compares its exit
// status, its two output streams and the files it leaves with what is expected. Quavette does the
// running and fills a Result. The tests lay out files in a scratch folder, run one or more
// commands on them, then read the files back directly or through palmdb and sounddb. The child
// inherits this process's environment through environ, so a test that picks an SDL driver sets the
// variables before a run and unsets them after it. Expected statuses are 0 for success, 1 for work
// that failed, 2 for a usage error and 128 plus the signal number for an interrupted command.
extern char** environ;

namespace {

// A status of -1 lies outside what an exited or signalled child can give. It stays when the spawn
// itself fails, so such a run matches no status that a test expects.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// With interruptOnceWritten, Ctrl-C (SIGINT) is sent as soon as that file
// holds something (within 30 s), unless the command has ended; a command that
// then runs 30 s more is killed, with a status of -1. program, when given, is
// run in quavette's place (a shell that sets limits first). signalAtStart,
// when given, is sent as the program starts, before it could have set up
// anything: it is held back from the start, so that it waits for the program.
Result Quavette(const std::vector<std::string>& args, const std::string& cwd = {},
                const std::string& interruptOnceWritten = {}, const std::string& program = QUAVETTE_EXE,
                int signalAtStart = 0) {
  // The captured streams get a scratch folder of their own, apart from the one a test works in.
  // Tests that compare a folder's whole list of entries would otherwise find the out and err files
  // among them.
  testsupport::ScratchDir io;
  const std::string outPath = io / "out", errPath = io / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads from /dev/null, so a command that reads it gets end of file at once
  // instead of waiting on the terminal the tests were started from.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Output goes to files and not to pipes. Nobody reads while the child runs, and a filled pipe
  // would block the child on its write while this process waits for it to end.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the child in the order they were added, so the three streams are opened
  // before the folder changes. The program is executed after all of them, so a relative program
  // path would be looked up from cwd.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers lead into the strings held by argv, so argv must not grow or change between
  // here and the spawn. The null pointer added after the loop ends the list, as exec requires.
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child's signal mask is replaced by one that blocks just this signal, and a mask outlives
  // exec. A signal sent right after the spawn therefore stays pending until the program unblocks
  // it, where it would otherwise end the child by default before any handler was installed.
  if (signalAtStart != 0) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, signalAtStart);
    posix_spawnattr_setsigmask(&attributes, &held);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
  pid_t pid = 0;
  Result run;
  // posix_spawn returns an error number rather than setting errno, with 0 for success. On an error
  // nothing was started, so there is nothing to wait for and run keeps its status of -1.
  if (posix_spawn(&pid, program.c_str(), &actions, &attributes, cargs.data(), environ) == 0) {
    if (signalAtStart != 0) kill(pid, signalAtStart);
    int status = 0;
    bool ended = false;
    if (!interruptOnceWritten.empty()) {
      // Each wait has a deadline: a command that never writes the file, or
      // does not end on Ctrl-C, is killed and its status is -1.
      using Clock = std::chrono::steady_clock;
      // Polls every 5 ms. Each round first asks waitpid, which with WNOHANG returns 0 while the
      // child runs and its pid once it has ended, in which case status is filled and the child is
      // reaped. The condition and the deadline are looked at after that.
      const auto waitUntil = [&](Clock::time_point deadline, const std::function<bool()>& done) {
        while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && !done() && Clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      };
      std::error_code ec;
      // For a file that does not exist yet, file_size returns the largest value of its type, which
      // is above 0. The test of ec after it is what keeps an absent file from counting as written.
      waitUntil(Clock::now() + std::chrono::seconds(30),
                [&] { return std::filesystem::file_size(interruptOnceWritten, ec) > 0 && !ec; });
      if (!ended) kill(pid, SIGINT);
      waitUntil(Clock::now() + std::chrono::seconds(30), [] { return false; });
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        status = -1;
      }
      ended = true;
    }
    // A run without an interrupt file blocks here with no time limit, so a command that hangs
    // holds up the whole test program.
    if (!ended) waitpid(pid, &status, 0);
    // Death by a signal is reported as a shell reports it: SIGINT, number 2, gives 130. A program
    // that catches SIGINT and exits with 130 gives the same number, so tests that care which of
    // the two happened also look at what it printed.
    run.status = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The files are read after the child has been waited for, so what it wrote before it ended is
  // complete here.
  const auto o = testsupport::ReadFile(outPath), e = testsupport::ReadFile(errPath);
  run.out.assign(o.begin(), o.end());
  run.err.assign(e.begin(), e.end());
  return run;
}

// An empty part is found in every text, so a table row with an empty expected string would check
// nothing through this function.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first slice of a sound database; empty when it does not load.
std::vector<std::uint8_t> SoundOf(const std::string& database) {
  // Only a failed load gives the empty result. A database that loads has to hold w000 with id 1,
  // because the lookup is dereferenced at once. A sound longer than one slice comes back cut to
  // its first; Stored joins the slices.
  palmdb::PalmDatabase db(database, palmdb::PalmDatabaseKind::Detect);
  if (!db.Open(false, false, false)) return {};
  std::vector<std::uint8_t> data = db.FindResource("w000", 1)->data;
  db.CloseWithoutSaving();
  return data;
}

using Json = nlohmann::json;

// The one line of JSON a --json command prints, parsed by the JSON library;
// a discarded value when it is not exactly one line of valid JSON.
Json ParseJsonLine(const std::string& out) {
  // Counting raw newline bytes is enough to tell lines apart, since a JSON string may hold a
  // newline only as an escape. The output must end in the one newline it has. The last argument of
  // parse turns exceptions off, so bad JSON also comes back as a discarded value.
  if (!out.ends_with('\n') || std::count(out.begin(), out.end(), '\n') != 1) return Json(Json::value_t::discarded);
  return Json::parse(out, nullptr, false);
}

}  // namespace

// No a.wav is created, so the rows that name it show that arguments are judged before any input is
// opened: a file that could not be opened would give 1, not 2. An option given twice is refused in
// either spelling, with the value as the next argument or after an equals sign, and even when both
// values are equal.
TEST(CommandLine, UsageAndVersion) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--version"}, 0},
      {{"--help"}, 0},
      {{"convert", "--help"}, 0},
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"convert"}, 2},
      {{"convert", "a.wav", "--bogus"}, 2},
      {{"convert", "a.wav", "--start"}, 2},
      {{"convert", "a.wav", "--fade-in", "5", "--fade-in=5"}, 2},
      {{"play", "a.wav", "--as-saved", "--fade-out", "5", "--fade-out", "6"}, 2},
      {{"play", "a.wav", "--gain", "1", "--gain", "1"}, 2},
      {{"dump"}, 2},
      {{"dump", "a", "b"}, 2},
      {{"copy", "a"}, 2},
      {{"info"}, 2},
      {{"play"}, 2},
  };
  for (const auto& c : cases) {
    const Result r = Quavette(c.args);
    EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "(none)" : c.args[0]) << "\n" << r.err;
  }
  EXPECT_TRUE(Contains(Quavette({"convert", "a.wav", "--fade-in", "5", "--fade-in=5"}).err,
                       "quavette: option --fade-in is given twice\n"));
  EXPECT_EQ(Quavette({"--version"}).out, "quavette 1.0.0\n");
  EXPECT_TRUE(Contains(Quavette({"--help"}).out, "convert"));
}

// Each refusal must leave standard output empty and print exactly one line that starts its reason
// after the path. That means the whole file is judged before any of the listing is printed.
TEST(CommandLine, DumpRefusesWhatItCannotList) {
  testsupport::ScratchDir dir;
  testsupport::WriteFile(dir / "empty.pdb", {});
  testsupport::WriteFile(dir / "short.pdb", std::vector<std::uint8_t>(40, 0));
  testsupport::WriteFile(dir / "short.txt", std::vector<std::uint8_t>(40, 0));
  // 78 bytes are a whole Palm database header. The count of entries is the big-endian 16-bit
  // number in its last two bytes, so a 5 in byte 77 promises five entries, while the file ends
  // where the first one would begin.
  std::vector<std::uint8_t> lying(78, 0);
  lying[77] = 5;  // five entries that are not there
  testsupport::WriteFile(dir / "lying.pdb", lying);
  // short.pdb and short.txt hold the same 40 zero bytes, so the refusal cannot depend on the
  // extension. The last name, a dot, makes the path a folder, which must be refused like the
  // others and not read as a file.
  for (const std::string name : {"missing.pdb", "empty.pdb", "short.pdb", "short.txt", "lying.pdb", "."}) {
    const std::string path = dir / name;
    const Result r = Quavette({"dump", path});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_TRUE(r.out.empty()) << name;
    EXPECT_TRUE(Contains(r.err, path + ": ")) << name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << r.err;
  }
}

TEST(CommandLine, DumpListsAndCopyWritesTheSameDatabase) {
  testsupport::ScratchDir dir;
  const std::string source = dir / "src.pdb";
  ASSERT_TRUE(testsupport::SmallDatabase(source, palmdb::PalmDatabaseKind::Record)
                  .Name("Notes")
                  .Modified(100)
                  .Record({'a', 'b', 'c'}, 0x40)
                  .Write());
  const auto before = testsupport::ReadFile(source);
  const Result listing = Quavette({"dump", "--chunks", source});
  ASSERT_EQ(listing.status, 0) << listing.err;
  // rfind with a start of 0 can match only at the very beginning, so this asks that the listing
  // starts with the text. The header line repeats the path as it was given.
  EXPECT_EQ(listing.out.rfind("Dumping file: " + source + "\n----------------\n  name: Notes\n", 0), 0u)
      << listing.out;
  EXPECT_TRUE(Contains(listing.out, "    unique id: 1\n    attributes:\n      dmRecAttrDirty\n"));
  EXPECT_EQ(testsupport::ReadFile(source), before) << "listing never writes";

  const std::string copy = dir / "copy.pdb";
  const Result copied = Quavette({"copy", source, copy});
  ASSERT_EQ(copied.status, 0) << copied.err;
  const Result again = Quavette({"dump", "--chunks", copy});
  ASSERT_EQ(again.status, 0);
  // Drops everything before the name line, so that the line with the file's path, which differs
  // between source and copy, takes no part in the comparison. substr throws if the listing has no
  // name line.
  const auto body = [](const std::string& text) { return text.substr(text.find("  name:")); };
  // The copy's dates are its own; the rest lists the same.
  const auto withoutDates = [&](std::string text) {
    // Rebuilds the listing line by line without the creation and modification lines. If the text
    // does not end in a newline, end is npos: the count passed to substr is then far too large and
    // is clamped to the rest, and pos is set to the size so that the loop stops.
    text = body(text);
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t end = text.find('\n', pos);
      const std::string line = text.substr(pos, end - pos);
      if (line.find("creation:") == std::string::npos && line.find("modification:") == std::string::npos)
        out += line + "\n";
      pos = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  };
  EXPECT_EQ(withoutDates(again.out), withoutDates(listing.out));

  // A target in a folder that does not exist fails as work and not as usage, so it gives 1, and
  // the message names the target rather than the source.
  const Result badTarget = Quavette({"copy", source, dir / "no/such/folder/x.pdb"});
  EXPECT_EQ(badTarget.status, 1);
  EXPECT_TRUE(Contains(badTarget.err, "x.pdb: "));
}

TEST(CommandLine, SetEditsTheHeaderInPlaceAndKeepsEverythingElse) {
  testsupport::ScratchDir dir;
  const std::string path = dir / "notes.pdb";
  const std::vector<std::uint8_t> a = {'a', 'b', 'c'}, empty, info = {1, 2, 3, 4};
  // The read-only attribute set here is a flag inside the database header, not a permission of the
  // file. The edits below succeed on it without --force, which is asked for only when the file
  // itself is read-only.
  ASSERT_TRUE(testsupport::SmallDatabase(path, palmdb::PalmDatabaseKind::Record)
                  .Name("Notes")
                  .Type("DATA")
                  .Creator("memo")
                  .Modified(100)
                  .Attributes(palmdb::dmHdrAttrReadOnly)
                  .AppInfo(info)
                  .Record(a, 0x40)
                  .Record(empty)  // an empty record stays
                  .Record(a)
                  .Write());
  const std::vector<std::uint8_t> before = testsupport::ReadFile(path);

  // Refused values leave the file as it was.
  const struct {
    // The refused name has 32 characters and the accepted one further down has 31: the name field
    // is 32 bytes and one is kept for the closing zero. 65536 is one more than the 16-bit version
    // can hold. Each of these rows is a usage error except the last, which gives 1 because the
    // file must be read to know that it holds records.
    std::vector<std::string> options;
    int status;
  } refused[] = {
      {{}, 2},
      {{"--name", ""}, 2},
      {{"--name", "A name of thirty-two characters."}, 2},
      {{"--name", "caf\xc3\xa9"}, 2},
      {{"--type", "ABC"}, 2},
      {{"--creator", "ABCDE"}, 2},
      {{"--version", "65536"}, 2},
      {{"--version", "0x10"}, 2},
      {{"--version", "-1"}, 2},
      {{"--attributes", "backup,bogus"}, 2},
      {{"--attributes", "backup,"}, 2},
      {{"--attributes", ",backup"}, 2},
      {{"--backup", "--no-backup"}, 2},
      {{"--attributes", "resdb"}, 1},  // a record database cannot say it holds resources
  };
  // The rows share one file, and it is compared after each run. A refused row that changed a byte
  // would show at once under its own name and would fail the rows after it too.
  for (const auto& r : refused) {
    std::vector<std::string> args = {"set", path};
    args.insert(args.end(), r.options.begin(), r.options.end());
    const Result result = Quavette(args);
    EXPECT_EQ(result.status, r.status) << args.back() << ": " << result.err;
    EXPECT_FALSE(result.err.empty()) << args.back();
    EXPECT_EQ(testsupport::ReadFile(path), before) << args.back();
  }

  const Result set = Quavette({"set", path, "--name", "A name of thirty-one characters", "--type", "TEXT",
                               "--creator", "Qv01", "--version", "7", "--attributes", "backup,hidden"});
  ASSERT_EQ(set.status, 0) << set.err;
  palmdb::PalmDatabase db(path, palmdb::PalmDatabaseKind::Detect);
  ASSERT_TRUE(db.Open(false, false, false));
  EXPECT_EQ(db.GetName(), "A name of thirty-one characters");
  EXPECT_TRUE(db.IsType("TEXT"));
  EXPECT_TRUE(db.IsCreator("Qv01"));
  EXPECT_EQ(db.GetVersion(), 7);
  EXPECT_EQ(db.GetAttributes(), palmdb::dmHdrAttrBackup | palmdb::dmHdrAttrHidden);
  // The date is still the 100 the database was built with: set does not stamp the time of the edit
  // into the modification date.
  EXPECT_EQ(db.GetModificationDate(), 100u);
  EXPECT_EQ(db.GetAppInfo(), info);
  ASSERT_EQ(db.GetChunkCount(), 3);
  EXPECT_TRUE(db.GetChunkTable()[1].data.empty());
  // Past the header, the file is byte for byte what it was.
  const std::vector<std::uint8_t> after = testsupport::ReadFile(path);
  // An edit of the name, codes, version and attributes stays inside the fixed header. The size
  // must be equal before the ranges are compared, because std::equal takes the length of the first
  // range and would read past a shorter second one.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(after.begin() + palmdb::kHeaderSize, after.end(), before.begin() + palmdb::kHeaderSize));

  // One flag at a time, on a resource database, which keeps its resdb.
  const std::string prc = dir / "app.prc";
  ASSERT_TRUE(
      testsupport::SmallDatabase(prc, palmdb::PalmDatabaseKind::Resource).Name("App").Resource("code", 1000, a).Write());
  // --backup adds one bit to those already set, while --attributes replaces the whole list. On a
  // resource database a list without resdb would clear the bit that says it holds resources, so
  // the second command is refused, and the attributes read afterwards show only what the first one
  // did.
  ASSERT_EQ(Quavette({"set", prc, "--backup"}).status, 0);
  EXPECT_EQ(Quavette({"set", prc, "--attributes", "readonly"}).status, 1);
  palmdb::PalmDatabase res(prc, palmdb::PalmDatabaseKind::Detect);
  ASSERT_TRUE(res.Open(false, false, false));
  EXPECT_EQ(res.GetAttributes(), palmdb::dmHdrAttrResDB | palmdb::dmHdrAttrBackup);
  EXPECT_TRUE(res.HasResource("code", 1000));
}

TEST(CommandLine, SetKeepsEveryByteItWasNotAskedToChange) {
  using palmdb::test::FileBytes;
  testsupport::ScratchDir dir;
  // Two records after a placeholder of other bytes and a gap, as other
  // tools leave them: set changes the name field and nothing else.
  FileBytes f;
  // The header's 78 bytes and two entries of 8 reach offset 94. The two placeholder bytes fill 94
  // and 95 and GAP fills 96 to 98, so the first record starts at 99 and, being 5 bytes long, puts
  // the second at 104.
  f.Header("Notes", 0, 2, 0, 0, "DATA", "test").RecordEntry(99, 0, 7).RecordEntry(104, 0, 8).Text("\x12\x34GAP");
  f.Text("hello").Text("world");
  const std::string path = dir / "notes.pdb";
  testsupport::WriteFile(path, f.Get());
  // The second name is made before the edit. If set wrote into the existing file, both names would
  // show the edit; as it puts a new file under the path, this name keeps the old bytes.
  std::filesystem::create_hard_link(path, dir / "other-name.pdb");
  const Result set = Quavette({"set", path, "--name", "Edited"});
  ASSERT_EQ(set.status, 0) << set.err;
  std::vector<std::uint8_t> expected = f.Get();
  // All 32 bytes of the name field are cleared before the new name goes in, so nothing of a longer
  // old name may stay behind its closing zero. The rest of the expected bytes is the input itself,
  // gap and placeholder included.
  std::fill(expected.begin(), expected.begin() + 32, 0);
  std::copy_n("Edited", 6, expected.begin());
  EXPECT_EQ(testsupport::ReadFile(path), expected);
  // The file was replaced by a new one: another name for the old one keeps it.
  EXPECT_EQ(testsupport::ReadFile(dir / "other-name.pdb"), f.Get());

  // Files that load as an empty database but hold more are something else:
  // a tar file (zeros where the header's offsets and count are), a file of
  // zeros and then anything.
  FileBytes tar;
  // 5 + 95 + 7 + 405 bytes make the first block of 512, the 6 bytes of text bring it to 518, and
  // zeros fill up to 10240. With a count of 0 a database would end after its header and two
  // placeholder bytes, at 80, which leaves the 10160 bytes of the message. The other file has 100
  // + 22293 = 22393 bytes, so 22313 are left over.
  tar.Text("n.txt").Zeros(95).Text("0000644").Zeros(405).Text("hello\n").Zeros(10240 - 518);
  FileBytes zeros;
  zeros.Zeros(100).Text(std::string(22293, 'x'));
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string says;
  } notDatabases[] = {
      {"notes.tar", tar.Get(), "notes.tar: is not a Palm database: 10160 bytes past its last chunk"},
      {"zeros.pdb", zeros.Get(), "zeros.pdb: is not a Palm database: 22313 bytes past its last chunk"},
  };
  for (const auto& c : notDatabases) {
    testsupport::WriteFile(dir / c.name, c.bytes);
    // The file is named relative to the working folder, so the whole of standard error can be
    // compared: the message repeats the name as it was given, without a folder before it.
    const Result r = Quavette({"set", c.name, "--name", "Oops"}, dir.path());
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "quavette: " + c.says + "\n");
    EXPECT_EQ(testsupport::ReadFile(dir / c.name), c.bytes) << c.name;
  }

  // A read-only file is edited only with --force, and stays read-only.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const Result refused = Quavette({"set", path, "--name", "Again"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "quavette: " + path + ": is read-only; use --force to edit it\n");
  EXPECT_EQ(testsupport::ReadFile(path), expected);
  const Result forced = Quavette({"set", path, "--name", "Again", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(testsupport::ReadFile(path)[0], 'A');
  // Since an edit puts a new file in place, the mode has to be carried over to it. A file created
  // with the usual defaults would have become writable here.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                std::filesystem::perms::others_read);
}

TEST(CommandLine, EveryAttributeBitAndChunkNameSurvivesSetUnpackAndPack) {
  testsupport::ScratchDir dir;
  const std::string prc = dir / "app.prc";
  ASSERT_TRUE(testsupport::SmallDatabase(prc, palmdb::PalmDatabaseKind::Resource)
                  .Name("App")
                  .Resource("ab12", 7, {1, 2, 3})
                  .Resource("A Z!", 7, {1, 2, 3})
                  .Write());
  // Every one of the 16 bits by its name, the three unnamed ones as bitN.
  const std::string all =
      "resdb,readonly,appinfodirty,backup,oktoinstallnewer,resetafterinstall,copyprevention,stream,"
      "bit12,bit13,bit14,hidden,launchabledata,recyclable,bundle,open";
  // The list has to include resdb, because on a resource database a list without it is refused.
  // The readonly and copyprevention flags it sets must not hinder the unpack and pack that follow.
  const Result set = Quavette({"set", prc, "--attributes", all});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(ParseJsonLine(Quavette({"dump", "--json", prc}).out)["attributes"].size(), 16u);
  ASSERT_EQ(Quavette({"unpack", prc, "-d", dir / "app"}).status, 0);
  // Letters and digits stand as they are in a resource's file name, other bytes as %XX.
  EXPECT_TRUE(std::filesystem::exists(dir / "app/00000-resource-ab12-7.bin"));
  EXPECT_TRUE(std::filesystem::exists(dir / "app/00001-resource-A%20Z%21-7.bin"));
  const auto header = testsupport::ReadFile(dir / "app/header.json");
  const Json names = Json::parse(header.begin(), header.end())["attributes"];
  EXPECT_EQ(names.size(), 16u);
  // The names come out from the lowest bit to the highest, so open, which is 0x8000, is the last
  // of them.
  EXPECT_EQ(names.back(), "open");
  ASSERT_EQ(Quavette({"pack", dir / "app", "-o", dir / "again.prc"}).status, 0);
  // The packed file is compared with the database as set left it, so the three unnamed bits have
  // to pass through header.json as well as the named ones.
  EXPECT_EQ(testsupport::ReadFile(dir / "again.prc"), testsupport::ReadFile(prc));

  // "none" clears them all, which a record database may have.
  const std::string pdb = dir / "notes.pdb";
  ASSERT_TRUE(testsupport::SmallDatabase(pdb, palmdb::PalmDatabaseKind::Record)
                  .Attributes(palmdb::dmHdrAttrBackup | palmdb::dmHdrAttrHidden)
                  .Write());
  ASSERT_EQ(Quavette({"set", pdb, "--attributes", "none"}).status, 0);
  EXPECT_EQ(ParseJsonLine(Quavette({"dump", "--json", pdb}).out)["attributes"], Json::array());
}

TEST(CommandLine, CopyNeverWritesOverItsSource) {
  using palmdb::test::FileBytes;
  testsupport::ScratchDir dir;
  // A record database whose first record is empty: a copy leaves that record out.
  FileBytes f;
  // The header and two entries of 8 bytes end at 94, and two zeros bring the data to 96. Both
  // entries point to 96, so the record with id 7 has no bytes and the one with id 8 takes the 5
  // bytes up to the end of the file.
  f.Header("Notes", 0, 2, 0, 0, "DATA", "test").RecordEntry(96, 0, 7).RecordEntry(96, 0, 8).Zeros(2).Text("hello");
  const std::string source = dir / "notes.pdb";
  testsupport::WriteFile(source, f.Get());
  std::filesystem::create_symlink("notes.pdb", dir / "soft.pdb");
  std::filesystem::create_hard_link(source, dir / "hard.pdb");
  std::filesystem::create_directory(dir / "sub");
  // Five ways to reach one file: the same path, a relative one, one that goes through a folder and
  // back, a symbolic link and a hard link. The hard link has a path of its own that resolves to
  // nothing else, so comparing names, even resolved ones, would not catch it.
  for (const std::string& destination : {source, std::string("notes.pdb"), std::string("./sub/../notes.pdb"),
                                        dir / "soft.pdb", dir / "hard.pdb"}) {
    const Result r = Quavette({"copy", source, destination}, dir.path());
    EXPECT_EQ(r.status, 1) << destination;
    EXPECT_EQ(r.err, "quavette: " + destination + ": is the database being copied; choose another output\n");
    EXPECT_EQ(testsupport::ReadFile(source), f.Get()) << destination;
  }
  // The link must still be a link after the refusal. A copy that put a new file over the
  // destination's name would have turned it into a regular file and left the source untouched.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "soft.pdb"));

  // An existing destination is replaced only with --force.
  testsupport::WriteFile(dir / "copy.pdb", {'m', 'i', 'n', 'e'});
  const Result kept = Quavette({"copy", source, dir / "copy.pdb"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.err, "quavette: " + dir / "copy.pdb" + ": already exists; use --force to replace it\n");
  EXPECT_EQ(testsupport::ReadFile(dir / "copy.pdb"), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
  const Result copied = Quavette({"copy", source, dir / "copy.pdb", "--force"});
  ASSERT_EQ(copied.status, 0) << copied.err;
  const Json listing = ParseJsonLine(Quavette({"dump", "--json", dir / "copy.pdb"}).out);
  // Of the two records only the one with id 8 is in the copy. It keeps its id even though the
  // empty record before it was left out.
  EXPECT_EQ(listing["chunks"], (Json{{{"unique_id", 8}, {"attributes", 0}, {"size", 5}}})) << listing;
}

TEST(CommandLine, UnpackAndPackGiveTheDatabaseBack) {
  testsupport::ScratchDir dir;
  const std::vector<std::uint8_t> a = {'a', 'b', 'c'}, empty, info = {9, 8, 7};
  // Databases written by the library, laid out as pack lays them out: their
  // bytes come back. One has an empty record, blocks and a junk-filled name
  // field; one has resources whose types are not letters.
  const std::string records = dir / "records.pdb", resources = dir / "resources.prc";
  // Each value is one that a careless trip through header.json would lose: a name byte that is not
  // UTF-8, bytes after the name's closing zero, a type of unprintable bytes, a header bit without
  // a name (0x2000), and dates above 2^31, which a signed 32-bit number cannot hold.
  ASSERT_TRUE(testsupport::SmallDatabase(records, palmdb::PalmDatabaseKind::Record)
                  .NameField(std::string("Caf\xe9 Notes") + '\0' + "left over")
                  .Type(0x00010203)
                  .Creator("memo")
                  .Attributes(palmdb::dmHdrAttrBackup | 0x2000)
                  .Version(3)
                  .Created(3000000000u)
                  .Modified(3100000000u)
                  .ModificationNumber(42)
                  .UniqueIdSeed(77)
                  .NextRecordListId(5)
                  .AppInfo(info)
                  .SortInfo(a)
                  .Record(a, 0x40)
                  .Record(empty, 0x10)
                  .Record(0xABCDEF, a, 0)
                  .Write());
  // The slash in a/b% must be escaped, or it would name a folder, and the percent sign too, or the
  // escape could not be read back. Three resources share the id 1000, so an id alone does not
  // identify one. The length of 4 is given for the last type because it starts with zero bytes.
  ASSERT_TRUE(testsupport::SmallDatabase(resources, palmdb::PalmDatabaseKind::Resource)
                  .Name("App")
                  .Resource("code", 1000, a)
                  .Resource("a/b%", 1000, a)
                  .Resource("tAIN", 1000, a)
                  .Resource(std::string("\0\0\0\1", 4), 0, empty)
                  .Write());
  for (const std::string& source : {records, resources}) {
    const std::string folder = source + ".d", packed = source + ".packed";
    ASSERT_EQ(Quavette({"unpack", source, "-d", folder}).status, 0) << source;
    const Result r = Quavette({"pack", folder, "-o", packed});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::ReadFile(packed), testsupport::ReadFile(source)) << source;
  }
  // The leading number is the chunk's place, counted from 0. For a resource its type and decimal
  // id follow; for a record the unique id and the attributes follow, both in hex.
  EXPECT_TRUE(std::filesystem::exists(dir / "resources.prc.d/00001-resource-a%2fb%25-1000.bin"));
  EXPECT_TRUE(std::filesystem::exists(dir / "records.pdb.d/00002-record-abcdef-00.bin"));

  // Every database of other tools that loads lists the same once packed;
  // its bytes are those the library's own writing gives it.
  const std::filesystem::path samples = testsupport::SharedSamples("palmdb");
  // Without the shared samples a local run passes over this part, but under CI their absence is a
  // failure, so that the check cannot drop out unnoticed.
  if (!std::filesystem::is_directory(samples) && std::getenv("CI") != nullptr)
    ADD_FAILURE() << "CI is set, yet " << testsupport::NoSharedSamplesReason("palmdb");
  int tried = 0;
  std::error_code absent;
  // With an error code given, a folder that cannot be opened yields an empty range instead of an
  // exception. The loop then runs zero times, and absent tells that apart from a folder that held
  // nothing of use.
  for (const auto& entry : std::filesystem::directory_iterator(samples, absent)) {
    const std::string source = entry.path().string();
    if (entry.path().extension() != ".pdb" && entry.path().extension() != ".prc") continue;
    const std::string base = dir / entry.path().filename().string();
    if (Quavette({"unpack", source, "-d", base + ".d"}).status != 0) continue;  // a damaged sample
    ++tried;
    // dump --json gives the header as header.json does, key for key and in
    // the same order, then its chunks.
    const auto headerText = testsupport::ReadFile(base + ".d/header.json");
    // ordered_json keeps its keys in the order they were read and compares them in that order, so
    // the comparison below fails when a key has moved. The sorted Json type used elsewhere would
    // not notice.
    auto listing = nlohmann::ordered_json::parse(Quavette({"dump", "--json", source}).out);
    listing.erase("chunks");
    EXPECT_EQ(listing, nlohmann::ordered_json::parse(headerText.begin(), headerText.end())) << source;
    ASSERT_EQ(Quavette({"pack", base + ".d", "-o", base + ".packed"}).status, 0) << source;
    EXPECT_EQ(Quavette({"dump", "--json", base + ".packed"}).out, Quavette({"dump", "--json", source}).out) << source;
    const std::string rewritten = base + ".rewritten";
    testsupport::WriteFile(rewritten, testsupport::ReadFile(source));
    palmdb::PalmDatabase loaded(rewritten, palmdb::PalmDatabaseKind::Detect);
    ASSERT_TRUE(loaded.Open(false, false, false)) << source;
    // The date is set to the value it already holds, so no field changes. What differs from the
    // sample after Save comes from the way the library lays a file out, and that is the layout
    // pack is compared with.
    loaded.SetModificationDate(loaded.GetModificationDate());
    ASSERT_TRUE(loaded.Save()) << source;
    EXPECT_TRUE(testsupport::ReadFile(base + ".packed") == testsupport::ReadFile(rewritten)) << source;
  }
  if (!absent) {
    // Samples that do not unpack are skipped above, so a command that refused them all would pass
    // without this count. At least six have to go through.
    EXPECT_GT(tried, 5) << "the sample databases at " << samples;
  }

  // A folder edited by hand packs into what the edit says.
  const std::filesystem::path folder = dir / "records.pdb.d";
  // Finds a chunk file by the start of its name, for one whose full name is not spelled out here.
  // It returns an empty path when nothing matches; removing that removes nothing, and the
  // assertion on the result fails.
  const auto named = [&](const std::string& prefix) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) return entry.path();
    }
    return std::filesystem::path();
  };
  ASSERT_TRUE(std::filesystem::remove(named("00000-")));
  // Renaming alone moves and edits the record: the number 00000 puts it first, 000099 becomes its
  // unique id and 80 its attributes, while its bytes stay.
  std::filesystem::rename(folder / "00002-record-abcdef-00.bin", folder / "00000-record-000099-80.bin");
  testsupport::WriteFile(folder / "00005-record-000100-00.bin", info);
  ASSERT_EQ(Quavette({"pack", folder, "-o", dir / "edited.pdb"}).status, 0);
  palmdb::PalmDatabase packed(dir / "edited.pdb", palmdb::PalmDatabaseKind::Detect);
  ASSERT_TRUE(packed.Open(false, false, false));
  // The files left are numbered 00000, 00001 and 00005 and become chunks 0, 1 and 2: the numbers
  // give the order, and gaps in them do not matter. Chunk 1 is the empty record that was not
  // touched, and chunk 2 is the added file.
  ASSERT_EQ(packed.GetChunkCount(), 3);
  EXPECT_EQ(packed.GetRecordAt(0)->uniqueId, 0x99u);
  EXPECT_EQ(packed.GetRecordAt(0)->attributes, 0x80);
  EXPECT_TRUE(packed.GetChunkTable()[1].data.empty());
  EXPECT_EQ(packed.GetRecordAt(2)->data, info);

  // Bad folders and outputs that must stay are refused, naming the file.
  const std::filesystem::path bad = dir / "resources.prc.d";
  const std::vector<std::uint8_t> headerBytes = testsupport::ReadFile(bad / "header.json");
  const std::string header(headerBytes.begin(), headerBytes.end());
  const auto withHeader = [&](std::string text) {
    testsupport::WriteFile(bad / "header.json", std::vector<std::uint8_t>(text.begin(), text.end()));
  };
  // Each edit starts again from the header as unpack wrote it, so the changes of earlier rows do
  // not pile up. The result is written by withHeader, which replaces the file in the folder.
  const auto edited = [&](const std::function<void(Json&)>& edit) {
    Json json = Json::parse(header, nullptr, false);
    edit(json);
    return json.dump();
  };
  const struct {
    const char* what;
    // The rows prepare one shared folder in turn and are not independent: a later one first undoes
    // what an earlier one left there. A new row has to do the same and cannot be moved freely.
    std::function<void()> make;
    std::string names;
  } refused[] = {
      {"a field missing", [&] { withHeader(edited([](Json& j) { j.erase("version"); })); },
       "header.json: \"version\""},
      {"an unknown attribute", [&] { withHeader(edited([](Json& j) { j["attributes"].push_back("shiny"); })); },
       "\"shiny\""},
      {"an attribute that is not a name",
       [&] { withHeader(edited([](Json& j) { j["attributes"].push_back(Json::array({Json::array({1})})); })); },
       "a value that is not a name"},
      {"no JSON", [&] { withHeader("{\"name\":"); }, "header.json: not a JSON object"},
      {"a resource twice",
       [&] {
         // The row before left a header that is not JSON, so the good one is put back first;
         // otherwise pack would complain of the header and not of the second resource. The folder
         // already has code 1000 as chunk 0.
         withHeader(header);
         testsupport::WriteFile(bad / "00009-resource-code-1000.bin", a);
       },
       "00009-resource-code-1000.bin: a second resource code 1000"},
      {"a file that is no chunk",
       [&] {
         // The duplicate from the row before has to go first, so that the stray text file is the
         // only thing left to complain of.
         std::filesystem::remove(bad / "00009-resource-code-1000.bin");
         testsupport::WriteFile(bad / "notes.txt", a);
       },
       "notes.txt: not a chunk file's name"},
  };
  // Parts past what a database holds are refused in pack's own tests, where
  // what pack reads of them is counted.
  testsupport::ScratchDir out;  // where the output would go: nothing, not even a temporary, is left there
  for (const auto& r : refused) {
    r.make();
    const Result result = Quavette({"pack", bad, "-o", out / "refused.prc"});
    EXPECT_EQ(result.status, 1) << r.what;
    EXPECT_TRUE(Contains(result.err, r.names)) << r.what << ": " << result.err;
    // The folder must be empty after each refusal. This also catches a temporary file left behind,
    // which a check for refused.prc alone would miss.
    EXPECT_EQ(out.Entries(), std::vector<std::string>{}) << r.what;
  }
  const auto kept = testsupport::ReadFile(records);
  EXPECT_EQ(Quavette({"pack", folder, "-o", records}).status, 1);
  EXPECT_EQ(testsupport::ReadFile(records), kept);
  EXPECT_EQ(Quavette({"unpack", records, "-d", folder}).status, 1);  // the folder is there
}

TEST(CommandLine, ConvertWritesTheSpanAndKeepsExistingFiles) {
  testsupport::ScratchDir dir;
  const std::string input = dir / "Ring Tone.v2.wav";
  testsupport::WriteFile(input, testsupport::MakeWave(22050, 1, 44100));  // 2 s

  const Result whole = Quavette({"convert", input}, dir.path());
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(Contains(whole.err, "The sound was successfully converted."));
  const std::string output = dir / "Ring Tone.prc";
  palmdb::PalmDatabase db(output, palmdb::PalmDatabaseKind::Detect);
  ASSERT_TRUE(db.Open(false, false, false));
  EXPECT_EQ(db.GetName(), "Ring Tone");
  // 2 s of sound at the database's 11025 Hz are 22050 samples of 2 bytes, after a WAVE header of
  // 44 bytes.
  EXPECT_EQ(db.FindResource("w000", 1)->data.size(), 44u + 2 * 22050);
  db.CloseWithoutSaving();
  const auto written = testsupport::ReadFile(output);

  // The output comes from the default name rule, and it is the file written just before. Asking
  // for a different span does not excuse the missing --force, and the old file must keep its
  // bytes.
  const Result refused = Quavette({"convert", input, "--start", "0:00:01"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Contains(refused.err, "--force")) << refused.err;
  EXPECT_EQ(testsupport::ReadFile(output), written);

  const Result span = Quavette({"convert", input, "-o", output, "--force", "--start", "00:00:00.500",
                             "--end=00:00:01.500"});
  ASSERT_EQ(span.status, 0) << span.err;
  palmdb::PalmDatabase cut(output, palmdb::PalmDatabaseKind::Detect);
  ASSERT_TRUE(cut.Open(false, false, false));
  // From 0.5 s to 1.5 s is one second, hence 11025 samples. The two times are given in the two
  // spellings an option allows, one as the next argument and one after an equals sign.
  EXPECT_EQ(cut.FindResource("w000", 1)->data.size(), 44u + 2 * 11025);
}

TEST(CommandLine, ConvertSaysWhyItFails) {
  testsupport::ScratchDir dir;
  const std::string input = dir / "a.wav";
  testsupport::WriteFile(input, testsupport::MakeWave(11025, 1, 11025));
  testsupport::WriteFile(dir / "notes.txt", {'h', 'i', '\n'});
  const struct {
    // Digits after the point count milliseconds and are not a decimal fraction: 0.5 is 5 ms and
    // 0.2 is 2 ms, as the expected messages show. That is why those spans are reported as
    // 00:00:00.005 to 00:00:00.002.
    std::vector<std::string> args;
    // The order of the checks shows in the text. The span from 5 to 2 is also backwards, but as it
    // starts beyond the one-second sound, that is what is reported. A start of exactly 1 s counts
    // as past the end too, since nothing follows it.
    const char* says;
  } cases[] = {
      {{"convert", dir / "notes.txt", "-o", dir / "x.prc"}, "notes.txt: "},
      {{"convert", dir / "missing.wav", "-o", dir / "x.prc"}, "missing.wav: "},
      {{"convert", input, "-o", dir / "none/x.prc"}, "There was an error writing the PRC file."},
      {{"convert", input, "-o", dir / "x.prc", "--start", "0.5", "--end", "0.2"},
       "a.wav: the span 00:00:00.005 to 00:00:00.002 is empty: its start must come before its end"},
      {{"convert", input, "-o", dir / "x.prc", "--start", "0.7", "--end", "0.7"},
       "a.wav: the span 00:00:00.007 to 00:00:00.007 is empty: its start must come before its end"},
      {{"convert", input, "-o", dir / "x.prc", "--start", "1"},
       "a.wav: the span 00:00:01.000 to 00:00:01.000 starts at or past the end of the sound, 00:00:01.000"},
      {{"convert", input, "-o", dir / "x.prc", "--start", "5", "--end", "2"},
       "a.wav: the span 00:00:05.000 to 00:00:02.000 starts at or past the end of the sound, 00:00:01.000"},
      {{"play", input, "--start", "1:00"},
       "a.wav: the span 00:01:00.000 to 00:00:01.000 starts at or past the end of the sound, 00:00:01.000"},
      {{"convert", input, "-o", dir.path().string()}, "is a folder"},
      {{"info", dir / "notes.txt"}, "notes.txt: "},
      // Every sound command says PATH: what: why, with FFmpeg's own words.
      {{"info", dir / "notes.txt"},
       "notes.txt: the file is not a sound or movie file that can be opened: Invalid data found when processing input\n"},
      {{"play", dir / "notes.txt"},
       "notes.txt: the file is not a sound or movie file that can be opened: Invalid data found when processing input\n"},
      {{"convert", dir / "notes.txt", "-o", dir / "x.prc"},
       "notes.txt: the file is not a sound or movie file that can be opened: Invalid data found when processing input\n"},
      {{"info", dir / "missing.wav"}, "missing.wav: the file does not exist: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const Result r = Quavette(c.args);
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_TRUE(Contains(r.err, c.says)) << c.says << "\n" << r.err;
  }
  // The failing conversions that could have written into the scratch folder all aimed at this one
  // file, so a single look at the end covers them.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.prc"));
}

// The last three texts are well formed but too large. The final one, 596:31:23.648, is 2147483648
// ms, one more than a signed 32-bit number holds. 4294968 s would be 4294968000 ms, which wrapped
// to 32 bits would pass for 704 ms.
TEST(CommandLine, TimesThatDoNotReadAsAWholeAreUsageErrors) {
  const char* const texts[] = {"abc", "", "1e3", "-0:01", "1:2:3:4", "1.5:30", " 5", "4294968", "597:00:00",
                               "596:31:23.648"};
  // Each text through one of the four command and option pairs in turn, to
  // keep the runs few; the input is not looked at: the arguments are refused first.
  int turn = 0;
  for (const std::string text : texts) {
    // The lowest bit of turn picks the command and the next one the option: 0 is convert --start,
    // 1 is play --start, 2 is convert --end, 3 is play --end, and 4 begins again.
    const std::string command = turn % 2 == 0 ? "convert" : "play";
    const std::string option = turn / 2 % 2 == 0 ? "--start" : "--end";
    ++turn;
    // The value is joined with an equals sign so that an empty text, and one that begins with a
    // dash, still reach the option as its value. The input does not exist, so a status of 2 rather
    // than 1 shows that the time was refused before the file was looked for.
    const Result r = Quavette({command, "/nonexistent/a.wav", option + "=" + text});
    EXPECT_EQ(r.status, 2) << command << " " << option << " '" << text << "'\n" << r.err;
    EXPECT_TRUE(Contains(r.err, option + " '" + text + "' is not a time")) << r.err;
  }
}

TEST(CommandLine, LevelAndFadeNumbersReadStrictly) {
  // A usage error (2) when refused, by convert and play --as-saved in turn;
  // once accepted, the value is the one the conversion's note says it
  // applied (a loudness target only reaches the note through the gain it
  // makes, so those rows check the note is there; a fade makes no note).
  testsupport::ScratchDir dir;
  const std::string input = dir / "tone.wav";
  testsupport::WriteFile(input, testsupport::MakeWave(11025, 1, 11025));  // long enough to measure
  const struct {
    const char* option;
    const char* text;
    // The accepted rows include the ends of each range: 60 and -60 dB of gain, 0 and -70 for
    // loudness, 0 and 10000 ms for a fade. A value just outside is refused, as with 60.01, -70.001
    // and 10001. 4294967306 is 2^32 + 10, which cut to 32 bits would pass for 10, and 007 is read
    // as 7.
    int status;
    std::string note;  // for accepted values: a part of the note
  } cases[] = {
      {"--gain", "0x1e", 2, ""},  {"--gain", " 5", 2, ""},    {"--gain", "5 ", 2, ""},    {"--gain", "inf", 2, ""},
      {"--gain", "-inf", 2, ""},  {"--gain", "nan", 2, ""},   {"--gain", "1e1", 2, ""},   {"--gain", "", 2, ""},
      {"--gain", "+", 2, ""},     {"--gain", ".", 2, ""},     {"--gain", "1.2.3", 2, ""}, {"--gain", "1,5", 2, ""},
      {"--gain", "--5", 2, ""},   {"--gain", "+-5", 2, ""},   {"--gain", "60.01", 2, ""}, {"--gain", "-60.5", 2, ""},
      {"--loudness", "0x10", 2, ""}, {"--loudness", "1", 2, ""}, {"--loudness", "-70.001", 2, ""},
      {"--loudness", "\t-16", 2, ""},
      {"--fade-in", "+5", 2, ""},    {"--fade-in", "-0", 2, ""},   {"--fade-in", " 5", 2, ""},
      {"--fade-in", "5 ", 2, ""},    {"--fade-in", "1e1", 2, ""},  {"--fade-in", "0x10", 2, ""},
      {"--fade-in", "5.0", 2, ""},   {"--fade-in", "5.", 2, ""},   {"--fade-in", "", 2, ""},
      {"--fade-out", "10001", 2, ""}, {"--fade-out", "4294967306", 2, ""}, {"--fade-out", "ten", 2, ""},
      {"--fade-in", "0", 0, ""},     {"--fade-in", "007", 0, ""},  {"--fade-out", "10000", 0, ""},
      {"--gain", "+6", 0, "gain +6.00 dB"},    {"--gain", "-6.5", 0, "gain -6.50 dB"},
      {"--gain", ".5", 0, "gain +0.50 dB"},    {"--gain", "5.", 0, "gain +5.00 dB"},
      {"--gain", "60", 0, "gain +60.00 dB"},   {"--gain", "-60", 0, "gain -60.00 dB"},
      {"--gain", "007", 0, "gain +7.00 dB"},   {"--loudness", "-16", 0, "LUFS"},
      {"--loudness", "0", 0, "LUFS"},          {"--loudness", "-70", 0, "LUFS"},
  };
  int refused = 0;
  for (const auto& c : cases) {
    const std::string option = std::string(c.option) + "=" + c.text;
    // A refused value is refused before the input is opened or anything played.
    const Result r = c.status == 2 && refused++ % 2 == 1
                         ? Quavette({"play", input, "--as-saved", option})
                         : Quavette({"convert", input, "-o", dir / "out.prc", "--force", option});
    EXPECT_EQ(r.status, c.status) << c.option << " '" << c.text << "'\n" << r.err;
    const bool fade = std::string(c.option).starts_with("--fade");
    if (c.status == 2) {
      // Echoed as given, but for the tab, which messages show as \x09.
      std::string shown = c.text;
      // Only the row with a leading tab needs this. Messages show control bytes as escapes, so the
      // expected text gets the four characters of the escape where the tab was.
      if (const auto tab = shown.find('\t'); tab != std::string::npos) shown.replace(tab, 1, "\\x09");
      // The fade message is checked to the end of its line. For gain and loudness only the common
      // beginning is compared, since the two go on differently.
      EXPECT_TRUE(Contains(r.err, std::string(c.option) + " '" + shown +
                                      (fade ? "' is not a whole number of milliseconds from 0 to 10000\n"
                                            : "' is not a number of ")))
          << r.err;
    } else if (fade) {
      EXPECT_FALSE(Contains(r.err, "note")) << r.err;
    } else {
      EXPECT_TRUE(Contains(r.err, "quavette: note: " + input + ": ") && Contains(r.err, c.note))
          << c.option << " '" << c.text << "'\n" << r.err;
    }
  }
}

TEST(CommandLine, ANameRuleThatGivesNoNameAsksForAnOutput) {
  testsupport::ScratchDir dir;
  // Leading dots are passed over (".wav" gives "wav"); a name of dots alone leaves nothing.
  for (const std::string name : {"...", "....", "a.wav"}) {
    testsupport::WriteFile(dir / name, testsupport::MakeWave(11025, 1, 1000));
  }
  const struct {
    // The advice differs with the number of inputs. One input is told to give a name with -o; when
    // there are several, -o cannot name the output, so the message says to convert that file
    // alone.
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"convert", "..."}, "...: the name up to its first dot is empty, so the output has no name; give one with -o"},
      {{"convert", dir / "...."}, "/....: the name up to its first dot is empty"},
      {{"convert", "a.wav", "...."}, "....: the name up to its first dot is empty, so the output has no name; "
                                     "convert it alone with -o"},
      {{"extract", "..."}, "...: the name up to its first dot is empty, so the output has no name; give one with -o"},
  };
  for (const auto& c : cases) {
    const Result r = Quavette(c.args, dir.path());
    EXPECT_EQ(r.status, 2) << c.says << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, c.says)) << c.says << "\n" << r.err;
  }
  // In the case with two inputs, a.wav by itself could have been converted. That it was not shows
  // that all output names are worked out before the first conversion starts.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"...", "....", "a.wav"}));
  // With -o the file converts.
  const Result named = Quavette({"convert", "...", "-o", "dots.prc"}, dir.path());
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_FALSE(SoundOf(dir / "dots.prc").empty());
}

TEST(CommandLine, ASignalAsTheProgramStartsIsTakenByItsHandlers) {
  testsupport::ScratchDir dir;
  testsupport::WriteFile(dir / "a.wav", testsupport::MakeWave(11025, 1, 11025));
  ASSERT_TRUE(testsupport::SmallDatabase(dir / "notes.pdb", palmdb::PalmDatabaseKind::Record).Record({'a', 'b', 'c'}).Write());
  // convert and extract run in quavette-media, which quavette starts; copy runs in quavette itself.
  const struct {
    // Each command is run once per signal, with the signal already pending when the program
    // begins. The name beside the arguments is a file that must not exist afterwards; play writes
    // no database, so for it this only confirms that none appeared.
    std::vector<std::string> args;
    const char* output;
  } cases[] = {
      {{"convert", "a.wav", "-o", "a.prc"}, "a.prc"},
      {{"copy", "notes.pdb", "copy.pdb"}, "copy.pdb"},
      {{"play", "a.wav", "--as-saved"}, "a.prc"},
  };
  for (const auto& c : cases) {
    for (const int sig : {SIGTERM, SIGINT}) {
      const Result r = Quavette(c.args, dir.path(), {}, QUAVETTE_EXE, sig);
      EXPECT_EQ(r.status, 128 + sig) << c.args[0] << " " << sig << ": " << r.err;
      // The status alone could also come from the signal's default action, which gives the same
      // 128 plus number. The printed line is what proves that the program's own handler took the
      // signal.
      EXPECT_EQ(r.err, "quavette: interrupted\n") << c.args[0] << " " << sig;
      EXPECT_FALSE(std::filesystem::exists(dir / c.output)) << c.args[0] << " " << sig;
    }
  }
  // Only the inputs are left, so no temporary or half-written output stayed behind under another
  // name.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.wav", "notes.pdb"}));
}

TEST(CommandLine, AnEndPastTheSoundIsCutToItsEnd) {
  testsupport::ScratchDir dir;
  const std::string input = dir / "a.wav";
  testsupport::WriteFile(input, testsupport::MakeWave(11025, 1, 11025));  // 1 s
  // Converts with the given span and returns the bytes of the first slice, handing the messages
  // back through err. The same output is written over for each call, hence --force.
  const auto sound = [&](const std::vector<std::string>& span, std::string& err) {
    const std::string output = dir / "a.prc";
    std::vector<std::string> args = {"convert", input, "-o", output, "--force"};
    args.insert(args.end(), span.begin(), span.end());
    const Result r = Quavette(args);
    err = r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    palmdb::PalmDatabase db(output, palmdb::PalmDatabaseKind::Detect);
    if (!db.Open(false, false, false)) return std::vector<std::uint8_t>{};
    return db.FindResource("w000", 1)->data;
  };
  const struct {
    const char* start;
    // 1.001 is 1001 ms, a single millisecond past the end of the sound. 596:31:23.647 is
    // 2147483647 ms, the largest time that is accepted, and is cut to the end like any other.
    const char* end;
  } cases[] = {{"0.5", "1:00"}, {"0", "1.001"}, {"00:00:00.500", "596:31:23.647"}};
  for (const auto& c : cases) {
    std::string err;
    const auto cut = sound({"--start", c.start, "--end", c.end}, err);
    EXPECT_TRUE(Contains(err, "quavette: note: " + input + ": --end ")) << err;
    EXPECT_TRUE(Contains(err, " is past the end of the sound, so the span ends at 00:00:01.000\n")) << err;
    std::string quiet;
    // The cut result must be byte for byte that of an end given as exactly 1 s. That end is not
    // past the sound, so the second run must print no note.
    EXPECT_EQ(cut, sound({"--start", c.start, "--end", "1"}, quiet)) << c.start << " to " << c.end;
    EXPECT_FALSE(Contains(quiet, "note")) << quiet;
  }
}

// Spans are taken in whole 1/600 s: the start and the span's length round
// down to them. A span under one such unit selects nothing and is refused
// as empty before any work, by convert and play alike, with nothing written
// and nothing played; two milliseconds make one unit.
TEST(CommandLine, ASpanUnderOneSixHundredthOfASecondIsEmpty) {
  testsupport::ScratchDir dir;
  const std::string input = dir / "a.wav";
  testsupport::WriteFile(input, testsupport::MakeWave(11025, 1, 22050));  // 2 s
  const std::string output = dir / "a.prc";
  const std::string played = dir / "played.raw";
  const struct {
    std::vector<std::string> args;
    // One millisecond is 0.6 of a unit, which rounds down to none. From 0.001 to 0.002 shows that
    // the length itself is rounded: rounding both ends apart would give units 0 and 1, a span of
    // one unit, and not the empty one expected here.
    const char* span;
  } cases[] = {
      {{"convert", input, "-o", output, "--start", "0", "--end", "0.001"}, "00:00:00.000 to 00:00:00.001"},
      {{"convert", input, "-o", output, "--start", "0.001", "--end", "0.002"}, "00:00:00.001 to 00:00:00.002"},
      {{"convert", input, "-o", output, "--start", "1.999"}, "00:00:01.999 to 00:00:02.000"},
      // Cut to the sound's end first, then empty.
      {{"convert", input, "-o", output, "--start", "1.999", "--end", "5"}, "00:00:01.999 to 00:00:02.000"},
      {{"play", input, "--start", "0", "--end", "0.001"}, "00:00:00.000 to 00:00:00.001"},
      {{"play", input, "--start", "1.999", "--as-saved"}, "00:00:01.999 to 00:00:02.000"},
  };
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  for (const auto& c : cases) {
    const Result r = Quavette(c.args);
    EXPECT_EQ(r.status, 1) << c.span << "\n" << r.err;
    const std::string says = "quavette: " + input + ": the span " + c.span +
                             " is empty: it is shorter than 1/600 s, the step in which times are taken\n";
    EXPECT_TRUE(Contains(r.err, says)) << r.err;
    EXPECT_FALSE(Contains(r.err, "There was error converting")) << r.err;
    // Both a.prc and played.raw would be in this folder if they had been made. The absence of the
    // second shows that play was refused before SDL's disk driver opened its file.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.wav"}) << c.span;
  }
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("SDL_DISKAUDIOFILE");

  // Two milliseconds are one unit, 18.375 frames at 11025 Hz; 1.003 s is 601
  // units, 11043.375 frames, where the milliseconds would make 11058.
  const struct {
    const char* start;
    const char* end;
    // Samples are whole, so a fraction left over from the units is dropped: 18.375 gives 18 and
    // 11043.375 gives 11043. The size check adds the 44-byte header and counts 2 bytes for each.
    std::size_t samples;
  } kept[] = {{"0", "0.002", 18}, {"0.001", "0.003", 18}, {"0", "1.003", 11043}};
  for (const auto& k : kept) {
    const Result r = Quavette({"convert", input, "-o", output, "--force", "--start", k.start, "--end", k.end});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SoundOf(output).size(), 44 + 2 * k.samples) << k.start << " to " << k.end;
  }
}

TEST(CommandLine, EachCommandsHelpDescribesItsOptions) {
  const struct {
    const char* command;
    // The parts are looked for exactly, line breaks and indentation included, so wrapping the help
    // for convert at another column makes this fail though the words are the same.
    std::vector<std::string> says;
  } cases[] = {
      {"convert",
       {"-o, --output OUTPUT", "--start TIME", "--end TIME", "--force", "up to its first dot, plus .prc",
        "current\n                       folder", "\"05.5\" is 5.005 seconds", "--fade-in MS", "--fade-out MS"}},
      {"play",
       {"--start TIME", "--end TIME", "Ctrl-C", "\"05.5\" is 5.005 seconds", "--as-saved", "11025 Hz", "--fade-in MS",
        "--fade-out MS"}},
      {"extract", {"-o, --output OUTPUT", "--force", "up to its first dot, plus .wav", "byte for byte"}},
      {"info", {"length", "--json"}},
      {"dump", {"--chunks", "--truncate", "--json"}},
      {"copy", {"SOURCE", "DESTINATION", "--force", "length 0, which are left out", "may not be SOURCE"}},
      {"set", {"--name TEXT", "--attributes LIST", "--no-backup", "--force", "records or resources"}},
      {"unpack", {"-d, --folder FOLDER", "header.json", "NNNNN-record-UUUUUU-AA.bin"}},
      {"pack", {"-o, --output DATABASE", "--force", "refused, naming"}},
  };
  for (const auto& c : cases) {
    const Result r = Quavette({c.command, "--help"});
    EXPECT_EQ(r.status, 0) << c.command;
    for (const std::string& part : c.says) EXPECT_TRUE(Contains(r.out, part)) << c.command << ": " << part << "\n" << r.out;
  }
  EXPECT_TRUE(Contains(Quavette({"--help"}).out, "\"05.5\" is 5.005 seconds"));
}

TEST(CommandLine, InfoPrintsLengthsBeyond32BitMilliseconds) {
  testsupport::ScratchDir dir;
  const std::string input = dir / "slow.wav";
  // 2,200,000 frames at 1 Hz: 2,200,000 s, past the 2^31 ms that 32 bits hold.
  testsupport::WriteFile(input, testsupport::MakeWave(1, 1, 2200000));
  const Result r = Quavette({"info", input});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "length: 611:06:40.000 (2200000000 ms)\n")) << r.out;
}

TEST(CommandLine, PlayFailsWithTheReasonWhenNoSoundDeviceOpens) {
  testsupport::ScratchDir dir;
  const std::string input = dir / "tone.wav";
  testsupport::WriteFile(input, testsupport::MakeWave(11025, 1, 1100));
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  // The driver name set above reaches the command because the child is given this process's
  // environment. It names no real driver, so opening the sound device fails on a machine that has
  // one as well as on one that has none.
  const Result r = Quavette({"play", input});
  ::unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "quavette: " + input + ": no audio: ")) << r.err;
}

TEST(CommandLine, PlayAsSavedPlaysTheSamplesTheDatabaseHolds) {
  // A 22050 Hz stereo sound, played as saved and converted with the same span,
  // level and fades: what SDL's disk driver was given is the database's WAVE
  // samples (16-bit mono 11025 Hz), apart from silence where the queue ran
  // dry. Faded, the saved samples start and end at silence, and differ from
  // those saved without fades.
  testsupport::ScratchDir dir;
  const std::string input = dir / "tone.wav";
  testsupport::WriteFile(input, testsupport::MakeWave(22050, 2, 22050 * 2));
  // Keeps the 16-bit samples that are not zero, starting at the given byte. Silence that the
  // player put in when its queue ran dry cannot be told from silence in the sound, so both sides
  // of the comparison lose their zeros. Going in steps of 2 from an even start keeps the byte
  // pairs together.
  const auto sounding = [](const std::vector<std::uint8_t>& bytes, std::size_t from) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = from; i + 1 < bytes.size(); i += 2) {
      if (bytes[i] != 0 || bytes[i + 1] != 0) out.insert(out.end(), {bytes[i], bytes[i + 1]});
    }
    return out;
  };
  std::vector<std::vector<std::uint8_t>> waves;
  for (const bool faded : {false, true}) {
    // The span lasts 1.25 s, which at 11025 Hz is 13781 samples or 27562 bytes. The check further
    // down for more than 20000 bytes left after the zeros are dropped makes sure that the
    // comparison is not between two nearly empty lists.
    std::vector<std::string> span = {"--start", "00:00:00.250", "--end", "00:00:01.500", "--gain", "-3"};
    if (faded) span.insert(span.end(), {"--fade-in", "10", "--fade-out", "25"});
    const std::string name = faded ? "faded" : "plain";
    std::vector<std::string> convert = {"convert", input, "-o", dir / (name + ".prc")};
    convert.insert(convert.end(), span.begin(), span.end());
    ASSERT_EQ(Quavette(convert).status, 0);
    // extract writes the stored WAVE out as a plain file, which can then be read past its 44-byte
    // header without going through the database library.
    ASSERT_EQ(Quavette({"extract", dir / (name + ".prc"), "-o", dir / (name + ".wav")}).status, 0);

    const std::string played = dir / (name + ".raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    std::vector<std::string> play = {"play", input, "--as-saved"};
    play.insert(play.end(), span.begin(), span.end());
    const Result r = Quavette(play);
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "nothing clipped")) << r.err;

    waves.push_back(testsupport::ReadFile(dir / (name + ".wav")));
    const std::vector<std::uint8_t> saved = sounding(waves.back(), 44);
    ASSERT_GT(saved.size(), 20000u);
    EXPECT_TRUE(sounding(testsupport::ReadFile(played), 0) == saved) << name;
  }
  const std::vector<std::uint8_t>& faded = waves[1];
  // Fades change the level of samples but not their number, so both files have one size. This is
  // checked first, because only then does a difference between them mean a difference in the
  // samples.
  ASSERT_EQ(faded.size(), waves[0].size());
  EXPECT_NE(faded, waves[0]);
  // Bytes 44 and 45 are the first sample after the header, and the last two bytes are the last
  // sample. Both must be exactly zero once the sound is faded at its two ends.
  EXPECT_EQ(std::vector<std::uint8_t>(faded.begin() + 44, faded.begin() + 46), (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(faded.end() - 2, faded.end()), (std::vector<std::uint8_t>{0, 0}));

  // The level and fade options shape only the sound as saved.
  EXPECT_EQ(Quavette({"play", input, "--gain", "3"}).status, 2);
  const Result fade = Quavette({"play", input, "--fade-out", "10"});
  EXPECT_EQ(fade.status, 2);
  EXPECT_TRUE(Contains(fade.err, "quavette: --fade-in and --fade-out shape the sound as saved: add --as-saved\n"))
      << fade.err;
}

TEST(CommandLine, InfoDescribesTheSoundTrack) {
  testsupport::ScratchDir dir;
  const std::string input = dir / "tone.wav";
  testsupport::WriteFile(input, testsupport::MakeWave(22050, 2, 15435));
  const Result r = Quavette({"info", input});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so the order of the lines counts as well as their values. 15435
  // frames at 22050 Hz are 0.7 s, and the length expected is 699 ms, so a change in how lengths
  // are rounded shows here.
  EXPECT_EQ(r.out,
            "name: tone.wav\nlength: 00:00:00.699 (699 ms)\ntrack: sound\ncodec: pcm_s16le\nrate: 22050\n"
            "channels: 2\nframes: 15435\n");
}

TEST(CommandLine, PlayStopsOnCtrlCAsAnInterruptedCommand) {
  testsupport::ScratchDir dir;
  const std::string input = dir / "long.wav";
  const std::uint32_t frames = 11025 * 20;  // 20 s of 11025 Hz mono
  const std::vector<std::uint8_t> wave = testsupport::MakeWave(11025, 1, frames);
  testsupport::WriteFile(input, wave);
  // SDL's disk driver plays in real time into a file, in the format the
  // channel asked for (here the sound's own: 16-bit mono), so the command
  // runs as long as the sound would. Ctrl-C comes once playing has begun,
  // and the command ends as an interrupted command ends.
  const std::string played = dir / "played.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  // The file that the disk driver plays into is also the one Quavette watches: its first bytes
  // show that playing has begun, and that is when SIGINT is sent. A fixed delay could fall before
  // the start on a slow machine.
  const Result r = Quavette({"play", input}, {}, played);
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  EXPECT_TRUE(r.err.ends_with("quavette: interrupted\n")) << r.err;

  // What was heard is the start of the sound, apart from gaps of silence
  // where the queue ran dry, and far from all of it.
  const std::vector<std::uint8_t> raw = testsupport::ReadFile(played);
  std::vector<std::uint8_t> heard;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    if (raw[i] != 0 || raw[i + 1] != 0) heard.insert(heard.end(), {raw[i], raw[i + 1]});
  }
  std::vector<std::uint8_t> sound;
  // The input is cut down in the same way as what was played, with its 44-byte header passed over.
  // Otherwise the zero samples of the sound itself would put the two lists out of step.
  for (std::size_t i = 44; i + 1 < wave.size(); i += 2) {
    if (wave[i] != 0 || wave[i + 1] != 0) sound.insert(sound.end(), {wave[i], wave[i + 1]});
  }
  ASSERT_GT(heard.size(), 0u) << "nothing was played";
  // The sound lasts 20 s and Ctrl-C comes at its beginning, so less than half of it is a wide
  // margin that still tells a stopped playback from one that ran to its end.
  EXPECT_LT(heard.size(), sound.size() / 2) << "Ctrl-C ends the playback";
  // Needed before the comparison: std::equal reads as many bytes from sound as heard has, so heard
  // may not be the longer one.
  ASSERT_LE(heard.size(), sound.size());
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), sound.begin())) << "the sound is played from its start";
}

TEST(CommandLineBatch, EachInputBecomesItsDefaultNameInTheFolder) {
  testsupport::ScratchDir dir;
  // Names relative to the working folder, one of them starting with a dash.
  const std::vector<std::string> inputs = {"Ring Tone.v2.wav", "b.wav", "-c.wav"};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // The three sounds have 4410, 8820 and 13230 samples. As their lengths differ, outputs that
    // were swapped between jobs running side by side would not pass the checks below.
    testsupport::WriteFile(dir / inputs[i], testsupport::MakeWave(11025, 1, 4410 * static_cast<std::uint32_t>(i + 1)));
  }
  std::filesystem::create_directory(dir / "out");
  // One file alone, as the reference for what the batch must write.
  const Result single = Quavette({"convert", "b.wav", "-o", "single.prc"}, dir.path());
  ASSERT_EQ(single.status, 0) << single.err;

  // The double dash ends the options, so that -c.wav after it is taken as a file name. Two jobs at
  // a time let the conversions overlap.
  std::vector<std::string> args = {"convert", "-d", "out", "-j", "2", "--"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const Result batch = Quavette(args, dir.path());
  ASSERT_EQ(batch.status, 0) << batch.err;
  // A batch without trouble prints only the summary. The comparison is with the whole text, so a
  // message passed on from a single conversion would fail it.
  EXPECT_EQ(batch.err, "3 converted, 0 failed\n");
  EXPECT_TRUE(batch.out.empty());
  for (const std::string name : {"Ring Tone.prc", "b.prc", "-c.prc"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / ("out/" + name))) << name;
  }
  EXPECT_EQ(SoundOf(dir / "out/b.prc"), SoundOf(dir / "single.prc"));
  EXPECT_EQ(SoundOf(dir / "out/Ring Tone.prc").size(), 44u + 2 * 4410);

  // Without -d, in the current folder; the span applies to each file.
  testsupport::ScratchDir here;
  // The inputs lie in one folder and the command runs in another. The databases must appear where
  // it runs, which shows that the default folder is the working one and not that of each input.
  const Result cut =
      Quavette({"convert", dir / inputs[0], dir / inputs[1], "--start", "0.100", "--end", "0.300"}, here.path());
  ASSERT_EQ(cut.status, 0) << cut.err;
  // 0.100 and 0.300 have three digits after the point, so they mean 100 and 300 ms. The 200 ms
  // between them are 2205 samples at 11025 Hz.
  EXPECT_EQ(SoundOf(here / "Ring Tone.prc").size(), 44u + 2 * 2205);
  EXPECT_EQ(SoundOf(here / "b.prc").size(), 44u + 2 * 2205);
}

TEST(CommandLineBatch, AFailureIsNamedAndTheRestGoOn) {
  testsupport::ScratchDir dir;
  const std::string a = dir / "a.wav", notes = dir / "notes.txt", c = dir / "c.wav", kept = dir / "kept.wav";
  for (const std::string& path : {a, c, kept}) testsupport::WriteFile(path, testsupport::MakeWave(11025, 1, 2205));
  testsupport::WriteFile(notes, {'h', 'i', '\n'});
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  // This is the output name that kept.wav gets by default, so without --force its conversion must
  // fail on account of the file and leave these three bytes alone.
  testsupport::WriteFile(dir / "kept.prc", old);

  const Result r = Quavette({"convert", a, notes, c, kept, "-j", "1"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  // A batch gives each failure a heading with the input's name, and the conversion's own message
  // follows on a line indented by two spaces. The failure sits between good files and one job runs
  // at a time, so c.prc below shows that the batch went on after it.
  EXPECT_TRUE(Contains(r.err, "quavette: " + notes + ": not converted:\n  " + notes + ": ")) << r.err;
  EXPECT_TRUE(Contains(r.err, "quavette: " + kept + ": not converted:\n  kept.prc: already exists; use --force"))
      << r.err;
  EXPECT_TRUE(r.err.ends_with("2 converted, 2 failed\n")) << r.err;
  EXPECT_FALSE(Contains(r.err, "successfully")) << r.err;
  EXPECT_FALSE(SoundOf(dir / "a.prc").empty());
  EXPECT_FALSE(SoundOf(dir / "c.prc").empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "notes.prc"));
  EXPECT_EQ(testsupport::ReadFile(dir / "kept.prc"), old);

  // --force replaces, per file; a note of a file that converted is shown under its name.
  const Result forced = Quavette({"convert", a, kept, "--force", "--end", "9"}, dir.path());
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(Contains(forced.err, "quavette: " + kept + ": converted, with a note:\n  note: " + kept + ": --end "))
      << forced.err;
  EXPECT_EQ(SoundOf(dir / "kept.prc").size(), 44u + 2 * 2205);
}

TEST(CommandLineBatch, ArgumentsAreCheckedBeforeAnyWork) {
  testsupport::ScratchDir dir;
  std::filesystem::create_directory(dir / "x");
  // c.prc holds a WAVE sound under a database's extension. As an input its default output name is
  // c.prc again, which is how the rows below make an output fall on its own input.
  for (const std::string& path : {dir / "a.wav", dir / "b.wav", dir / "x/a.mp3", dir / "c.prc"}) {
    testsupport::WriteFile(path, testsupport::MakeWave(11025, 1, 1000));
  }
  // Outputs and inputs that are one file only through links: a symbolic link
  // to another job's output, whether that exists yet or not; a hard link to an input.
  std::filesystem::create_directory(dir / "dangling");
  // The link points to b.prc in the same folder, which does not exist yet. The outputs a.prc and
  // b.prc would become one file only once written, so the clash has to be found by following a
  // link that leads nowhere.
  std::filesystem::create_symlink("b.prc", dir / "dangling/a.prc");
  std::filesystem::create_directory(dir / "linked");
  std::filesystem::create_symlink("b.prc", dir / "linked/a.prc");
  testsupport::WriteFile(dir / "linked/b.prc", {'o', 'l', 'd'});
  std::filesystem::create_directory(dir / "h");
  testsupport::WriteFile(dir / "h/a.wav", testsupport::MakeWave(11025, 1, 1000));
  testsupport::WriteFile(dir / "h/b.flac", testsupport::MakeWave(11025, 1, 1000));
  // Here the output b.prc of b.flac is the same file as the input a.wav under a second name. With
  // --force, and without the check, the conversion of one input could destroy the other.
  std::filesystem::create_hard_link(dir / "h/a.wav", dir / "h/b.prc");
  const struct {
    std::vector<std::string> args;
    // Clashes between names and wrong combinations of options are usage errors and give 2. An
    // output folder that is absent, or that is not a folder, gives 1.
    int status;
    std::string says;
  } cases[] = {
      {{dir / "a.wav", dir / "b.wav", "-o", dir / "o.prc"}, 2, "-o names the output of one INPUT"},
      {{dir / "a.wav", "-o", dir / "o.prc", "-d", dir.path()}, 2, "-o and -d cannot be given together"},
      {{dir / "a.wav", dir / "x/a.mp3"}, 2,
       dir / "a.wav" + " and " + dir / "x/a.mp3" + " would both become a.prc; nothing was converted"},
      {{dir / "a.wav", dir / "b.wav", dir / "a.wav", "-d", dir / "x"}, 2, " would both become " + dir / "x/a.prc"},
      {{dir / "a.wav", dir / "c.prc", "-d", dir.path()}, 2,
       dir / "c.prc" + " would become " + dir / "c.prc" + ", which is that input itself"},
      // The same, with the input relative to the working folder.
      {{"a.wav", "c.prc", "-d", "."}, 2, "c.prc would become ./c.prc, which is that input itself"},
      // The clash is found whichever input makes it.
      {{"c.prc", "a.wav", "-d", "."}, 2, "c.prc would become ./c.prc, which is that input itself"},
      {{dir / "a.wav", dir / "b.wav", "-d", dir / "dangling", "--force"}, 2,
       dir / "a.wav" + " would become " + dir / "dangling/a.prc" + " and " + dir / "b.wav" + " would become " +
           dir / "dangling/b.prc" + ", which are one file"},
      {{dir / "a.wav", dir / "b.wav", "-d", dir / "linked", "--force"}, 2,
       dir / "a.wav" + " would become " + dir / "linked/a.prc" + " and " + dir / "b.wav" + " would become " +
           dir / "linked/b.prc" + ", which are one file"},
      {{dir / "h/b.flac", dir / "h/a.wav", "-d", dir / "h", "--force"}, 2,
       dir / "h/b.flac" + " would become " + dir / "h/b.prc" + ", which is the input " + dir / "h/a.wav"},
      {{dir / "a.wav", dir / "b.wav", "-d", dir / "none"}, 1, dir / "none" + ": No such file or directory"},
      {{dir / "a.wav", dir / "b.wav", "-d", dir / "a.wav"}, 1, dir / "a.wav" + ": is not a folder"},
      {{}, 2, "convert takes at least one INPUT"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Quavette(args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.says << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, c.says)) << c.says << "\n" << r.err;
  }
  // Looked at once after all the rows: even where only one pair of names clashed, none of the
  // other inputs may have been converted.
  for (const std::string name : {"a.prc", "b.prc", "o.prc", "x/a.prc", "dangling/b.prc"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  }
  EXPECT_EQ(testsupport::ReadFile(dir / "linked/b.prc"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(testsupport::ReadFile(dir / "h/b.prc"), testsupport::MakeWave(11025, 1, 1000));
  // The two names must still share one file. Had either been replaced by a new file, the count
  // would have dropped to 1 even if the bytes were the same.
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "h/a.wav"), 2u);

  // Links that lead to distinct files are no clash.
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink("real", dir / "via");
  // The output folder is reached through a link, and in it a.prc is itself a link, to
  // elsewhere.prc. That is a different file from b.prc, so the batch is accepted, and the sound of
  // a.wav ends up in the file the link points to.
  std::filesystem::create_symlink("elsewhere.prc", dir / "real/a.prc");
  const Result apart = Quavette({"convert", "a.wav", "b.wav", "-d", "via", "--force"}, dir.path());
  EXPECT_EQ(apart.status, 0) << apart.err;
  EXPECT_FALSE(SoundOf(dir / "real/elsewhere.prc").empty());
  EXPECT_FALSE(SoundOf(dir / "real/b.prc").empty());
}

TEST(CommandLineBatch, JobsRunFromOneToSixtyFour) {
  testsupport::ScratchDir dir;
  // A missing input fails (status 1) once -j is accepted; a refused -j is a usage error (2).
  const struct {
    // The range is from 1 to 64, tested at both ends and one step outside each. The long row of
    // nines overflows 64 bits and must be refused rather than wrapped or cut to a number in the
    // range.
    const char* jobs;
    int status;
  } cases[] = {{"1", 1}, {"64", 1}, {"0", 2}, {"65", 2}, {"-1", 2}, {"", 2}, {"2x", 2}, {"+2", 2},
               {"99999999999999999999", 2}};
  for (const auto& c : cases) {
    const Result r = Quavette({"convert", dir / "missing1.wav", dir / "missing2.wav", "-j", c.jobs});
    EXPECT_EQ(r.status, c.status) << "-j '" << c.jobs << "'\n" << r.err;
    if (c.status == 2) {
      EXPECT_TRUE(Contains(r.err, std::string("-j '") + c.jobs +
                                      "' is not a number of jobs: write a whole number from 1 to 64"))
          << r.err;
    } else {
      EXPECT_TRUE(r.err.ends_with("0 converted, 2 failed\n")) << r.err;
    }
  }
  // One input with -d and -j converts into the folder.
  testsupport::WriteFile(dir / "one.wav", testsupport::MakeWave(11025, 1, 1000));
  std::filesystem::create_directory(dir / "out");
  const Result one = Quavette({"convert", dir / "one.wav", "-d", dir / "out", "--jobs=3"});
  EXPECT_EQ(one.status, 0) << one.err;
  // A single input gets the message of a single conversion and not the batch's count, even with -d
  // and --jobs given.
  EXPECT_TRUE(Contains(one.err, "The sound was successfully converted.")) << one.err;
  EXPECT_FALSE(SoundOf(dir / "out/one.prc").empty());
}

TEST(CommandLineBatch, AConversionThatCannotStartSaysWhy) {
  testsupport::ScratchDir dir;
  for (const char* name : {"a.wav", "b.wav"}) testsupport::WriteFile(dir / name, testsupport::MakeWave(11025, 1, 1000));
  // So few descriptors that a job's pipe or its standard input cannot be
  // opened (which of the two depends on what the program holds at the start).
  for (const char* limit : {"6", "7"}) {
    // The first argument after the script becomes $0 and the rest become $@, so the shell runs the
    // command with its arguments unchanged, without quoting them again. The limit set by ulimit
    // survives exec, and exec puts the program in the shell's own process, so the status collected
    // is the program's.
    const Result r = Quavette({"-c", std::string("ulimit -n ") + limit + " && exec \"$0\" \"$@\"", QUAVETTE_EXE,
                               "convert", "a.wav", "b.wav", "-j", "1"},
                              dir.path(), {}, "/bin/sh");
    EXPECT_EQ(r.status, 1) << limit << ": " << r.err;
    // Each file must fail with the reason under its own name. The first job that cannot start
    // therefore neither ends the batch nor keeps the next from being tried.
    for (const std::string input : {"a.wav", "b.wav"}) {
      EXPECT_TRUE(Contains(r.err, "quavette: " + input +
                                      ": not converted:\n  cannot start the conversion: Too many open files\n"))
          << limit << ": " << r.err;
    }
    EXPECT_TRUE(r.err.ends_with("0 converted, 2 failed\n")) << r.err;
  }
}

TEST(CommandLineBatch, ABackslashIsPartOfAName) {
  testsupport::ScratchDir dir;
  // If the backslash were taken for a folder separator, the second and third names would both give
  // a.prc and the batch would be refused as a clash. The first name adds a quotation mark.
  const std::vector<std::string> inputs = {"q\"uo\\te.wav", "x\\a.wav", "y\\a.wav"};
  for (const std::string& name : inputs) testsupport::WriteFile(dir / name, testsupport::MakeWave(11025, 1, 1000));
  std::vector<std::string> args = {"convert"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const Result r = Quavette(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"q\"uo\\te.prc", "q\"uo\\te.wav", "x\\a.prc", "x\\a.wav",
                                                     "y\\a.prc", "y\\a.wav"}));
  palmdb::PalmDatabase db(dir / "q\"uo\\te.prc", palmdb::PalmDatabaseKind::Detect);
  ASSERT_TRUE(db.Open(false, false, false));
  EXPECT_EQ(db.GetName(), "q\"uo\\te");
}

TEST(CommandLine, InfoJsonEscapesEveryName) {
  testsupport::ScratchDir dir;
  const std::string kBad = "\xef\xbf\xbd";  // U+FFFD, as UTF-8
  const struct {
    std::string name;
    // The number of replacement characters is part of the test. The overlong slash gives two, the
    // surrogate three and the code point past the range four, one for each byte, because none of
    // those bytes starts a valid sequence. The cut sequence at the end gives just one, since its
    // two bytes are a valid beginning.
    std::string parsed;  // the name the JSON gives back
  } cases[] = {
      {"tone.wav", "tone.wav"},
      {"say \"hi\" back\\slash.wav", "say \"hi\" back\\slash.wav"},
      {"tab\there\nnew\x01\x1f\x7f.wav", "tab\there\nnew\x01\x1f\x7f.wav"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5.wav", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5.wav"},
      // Latin-1 \xe9, a lone continuation byte, an overlong '/', a surrogate,
      // a code point past U+10FFFF, a cut sequence.
      {"caf\xe9 \x80 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82.wav",
       "caf" + kBad + " " + kBad + " " + kBad + kBad + " " + kBad + kBad + kBad + " " + kBad + kBad + kBad + kBad + " " +
           kBad + ".wav"},
  };
  for (const auto& c : cases) {
    const std::string input = dir / c.name;
    testsupport::WriteFile(input, testsupport::MakeWave(22050, 2, 15435));
    const Result r = Quavette({"info", "--json", input});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json facts = ParseJsonLine(r.out);
    ASSERT_FALSE(facts.is_discarded()) << r.out;
    // Objects of this type compare by key and value whatever the order in the text. The order of
    // the keys is checked apart from this, on the raw output for tone.wav.
    EXPECT_EQ(facts, (Json{{"name", c.parsed},
                           {"route", "sound"},
                           {"codec", "pcm_s16le"},
                           {"rate", 22050},
                           {"channels", 2},
                           {"frames", 15435},
                           {"length_ms", 699},
                           {"length", "00:00:00.699"},
                           {"counted_by", "full decode"},
                           {"fallback", "no index point before the last seconds"}}))
        << r.out;
  }
  // The keys in the documented order.
  const Result plain = Quavette({"info", "--json", dir / "tone.wav"});
  EXPECT_EQ(plain.out,
            "{\"name\":\"tone.wav\",\"route\":\"sound\",\"codec\":\"pcm_s16le\",\"rate\":22050,\"channels\":2,"
            "\"frames\":15435,\"length_ms\":699,\"length\":\"00:00:00.699\",\"counted_by\":\"full decode\","
            "\"fallback\":\"no index point before the last seconds\"}\n");
  const Result missing = Quavette({"info", "--json", dir / "missing.wav"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.empty());
}

TEST(CommandLine, DumpJsonListsTheHeaderAndChunks) {
  testsupport::ScratchDir dir;
  const std::string records = dir / "notes.pdb";
  ASSERT_TRUE(testsupport::SmallDatabase(records, palmdb::PalmDatabaseKind::Record)
                  .Name("Say \"hi\"")
                  .Modified(100)
                  .Record({'a', 'b', 'c'}, 0x40)
                  .Record({'d'}, 0x05)  // category 5
                  .Write());
  const Result r = Quavette({"dump", "--json", records});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json listing = ParseJsonLine(r.out);
  ASSERT_FALSE(listing.is_discarded()) << r.out;
  EXPECT_EQ(listing["name"], "Say \"hi\"");
  EXPECT_EQ(listing["kind"], "record");
  EXPECT_EQ(listing["type"], "????");
  EXPECT_EQ(listing["creator"], "????");
  EXPECT_EQ(listing["modification_date"]["stored"], 100);
  // Attributes are printed as decimal numbers: 0x40 is 64. The two records were added without ids
  // and are listed as 1 and 2.
  EXPECT_EQ(listing["chunks"], (Json{{{"unique_id", 1}, {"attributes", 64}, {"size", 3}},
                                     {{"unique_id", 2}, {"attributes", 5}, {"size", 1}}}));
  EXPECT_TRUE(r.out.starts_with("{\"name\":\"Say \\\"hi\\\"\",\"kind\":\"record\",\"type\":\"????\",\"creator\":\"????\","))
      << "the keys in the documented order: " << r.out;

  const std::string input = dir / "tone.wav";
  testsupport::WriteFile(input, testsupport::MakeWave(11025, 1, 2205));
  ASSERT_EQ(Quavette({"convert", input, "-o", dir / "tone.prc"}).status, 0);
  const Result sound = Quavette({"dump", "--json", dir / "tone.prc"});
  ASSERT_EQ(sound.status, 0) << sound.err;
  const Json database = ParseJsonLine(sound.out);
  ASSERT_FALSE(database.is_discarded()) << sound.out;
  EXPECT_EQ(database["name"], "tone");
  EXPECT_EQ(database["kind"], "resource");
  EXPECT_EQ(database["type"], "SNDS");
  EXPECT_EQ(database["creator"], "Qvw8");
  // The first size is the stored WAVE: a 44-byte header and 2205 samples of 2 bytes make 4454.
  EXPECT_EQ(database["chunks"], (Json{{{"type", "w000"}, {"id", 1}, {"size", 4454}},
                                      {{"type", "wavn"}, {"id", 1}, {"size", 24}}}));
}

TEST(CommandLine, DumpJsonListsEmptyChunksAsTheTextListingDoes) {
  using palmdb::test::FileBytes;
  // Built from bytes: an empty chunk's entry has the offset of the chunk after it (or the file's end).
  const auto records = [](std::uint32_t firstSize) {
    FileBytes f;
    f.Header("Empty first", 0, 2, 0, 0, "DATA", "test");
    f.RecordEntry(96, 0x40, 7).RecordEntry(96 + firstSize, 0, 8).Zeros(2);
    return f.Text("hello").Get();
  };
  FileBytes resources;
  resources.Header("Gap", palmdb::dmHdrAttrResDB, 3, 0, 0, "rsrc", "test");
  // A resource entry takes 10 bytes, so three of them after the 78-byte header and two zeros put
  // the data at 110. The resource abcd runs from 110 to 113, none starts and ends at 113, and efgh
  // takes the last two bytes.
  resources.ResourceEntry("abcd", 1, 110).ResourceEntry("none", 2, 113).ResourceEntry("efgh", 3, 113).Zeros(2);
  resources.Text("abcde");
  const struct {
    const char* name;
    std::vector<std::uint8_t> image;
    Json chunks;
  } cases[] = {
      {"first.pdb", records(0),
       {{{"unique_id", 7}, {"attributes", 64}, {"size", 0}}, {{"unique_id", 8}, {"attributes", 0}, {"size", 5}}}},
      {"last.pdb", records(5),
       {{{"unique_id", 7}, {"attributes", 64}, {"size", 5}}, {{"unique_id", 8}, {"attributes", 0}, {"size", 0}}}},
      {"middle.prc", resources.Get(),
       {{{"type", "abcd"}, {"id", 1}, {"size", 3}},
        {{"type", "none"}, {"id", 2}, {"size", 0}},
        {{"type", "efgh"}, {"id", 3}, {"size", 2}}}},
  };
  testsupport::ScratchDir dir;
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    testsupport::WriteFile(path, c.image);
    const Result r = Quavette({"dump", "--json", path});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const Json listing = ParseJsonLine(r.out);
    ASSERT_FALSE(listing.is_discarded()) << c.name << ": " << r.out;
    EXPECT_EQ(listing["chunks"], c.chunks) << c.name << ": " << r.out;
    // The text listing counts the same chunks.
    const Result text = Quavette({"dump", "--chunks", path});
    ASSERT_EQ(text.status, 0) << c.name << ": " << text.err;
    std::size_t listed = 0;
    // Counts the length lines of the listing, one for each chunk. The step past each match makes
    // the next search begin after it, as it would otherwise find the same place again.
    for (std::size_t at = 0; (at = text.out.find("    length: ", at)) != std::string::npos; ++at) ++listed;
    EXPECT_EQ(listed, c.chunks.size()) << c.name << ": " << text.out;
  }
}

TEST(CommandLine, ExtractWritesTheStoredWaveByteForByte) {
  testsupport::ScratchDir dir;
  // Longer than one slice, so that the slices are joined.
  const std::string input = dir / "Door Bell.wav";
  // 40000 samples are 80044 bytes with the header, which the conversion stores as the two slices
  // w000 and w001.
  testsupport::WriteFile(input, testsupport::MakeWave(11025, 1, 40000));
  const Result made = Quavette({"convert", input, "-o", dir / "Door Bell.v1.prc"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<std::uint8_t> stored;
  {
    palmdb::PalmDatabase db(dir / "Door Bell.v1.prc", palmdb::PalmDatabaseKind::Detect);
    ASSERT_TRUE(db.Open(false, false, false));
    for (const char* slice : {"w000", "w001"}) {
      const auto r = db.FindResource(slice, 1);
      ASSERT_TRUE(r.has_value()) << slice;
      // The slices are joined in the order of their names, which gives the expected file without
      // relying on extract, the command being tested.
      stored.insert(stored.end(), r->data.begin(), r->data.end());
    }
    db.CloseWithoutSaving();
  }

  // The default output: the display name up to its first dot, in the current folder.
  testsupport::ScratchDir here;
  const Result extracted = Quavette({"extract", dir / "Door Bell.v1.prc"}, here.path());
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(testsupport::ReadFile(here / "Door Bell.wav"), stored);
  // 16-bit mono 11025 Hz already: the stored sound is the input's.
  EXPECT_EQ(stored, testsupport::ReadFile(input));

  // An existing file is kept without --force and replaced with it.
  const std::string other = here / "other.wav";
  testsupport::WriteFile(other, {1, 2, 3});
  const Result kept = Quavette({"extract", dir / "Door Bell.v1.prc", "-o", other});
  EXPECT_EQ(kept.status, 1);
  EXPECT_TRUE(Contains(kept.err, other + ": already exists; use --force to replace it")) << kept.err;
  EXPECT_EQ(testsupport::ReadFile(other), (std::vector<std::uint8_t>{1, 2, 3}));
  const Result forced = Quavette({"extract", dir / "Door Bell.v1.prc", "--output", other, "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(testsupport::ReadFile(other), stored);

  // Never onto the database itself, even with --force.
  const auto database = testsupport::ReadFile(dir / "Door Bell.v1.prc");
  // --force allows an existing file to be replaced, but not the database that is being read, so
  // this stays a refusal and the bytes are compared afterwards.
  EXPECT_EQ(Quavette({"extract", dir / "Door Bell.v1.prc", "-o", dir / "Door Bell.v1.prc", "--force"}).status, 1);
  EXPECT_EQ(testsupport::ReadFile(dir / "Door Bell.v1.prc"), database);
}

TEST(CommandLine, ExtractRefusesDamagedDatabasesWithTheReason) {
  testsupport::ScratchDir dir;
  const std::string input = dir / "a.wav";
  testsupport::WriteFile(input, testsupport::MakeWave(11025, 1, 40000));
  ASSERT_EQ(Quavette({"convert", input, "-o", dir / "a.prc"}).status, 0);
  {
    // The first slice taken away: w001 alone is left.
    palmdb::PalmDatabase db(dir / "a.prc", palmdb::PalmDatabaseKind::Detect);
    ASSERT_TRUE(db.Open(false, false, false));
    ASSERT_TRUE(db.RemoveResource("w000", 1));
    ASSERT_TRUE(db.Close());
  }
  const Result gap = Quavette({"extract", dir / "a.prc"}, dir.path());
  EXPECT_EQ(gap.status, 1);
  EXPECT_TRUE(Contains(gap.err, dir / "a.prc" + ": slice w000 is missing")) << gap.err;

  const Result notOurs = Quavette({"extract", input}, dir.path());
  EXPECT_EQ(notOurs.status, 1);
  EXPECT_TRUE(Contains(notOurs.err, "not a Palm sound database")) << notOurs.err;
  EXPECT_EQ(Quavette({"extract"}).status, 2);

  // One slice that has the RIFF and WAVE tags and nothing else: no WAVE file
  // is written, and info says the same of the database.
  ASSERT_TRUE(testsupport::SmallDatabase(dir / "tags.prc", palmdb::PalmDatabaseKind::Resource)
                  .Name("tags")
                  .Type("SNDS")
                  .Creator("Qvw8")
                  .Resource("w000", 1, {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'})
                  .Write());
  // The resource starts like a WAVE file, with a RIFF size of 4 that covers only the WAVE tag.
  // Both commands have to look past the tags for the fmt chunk and give the same reason.
  for (const std::string command : {"extract", "info"}) {
    const Result r = Quavette({command, dir / "tags.prc"}, dir.path());
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_TRUE(Contains(r.err, "tags.prc: ")) << command << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "the slices joined are not a WAVE file: it has no 'fmt ' chunk\n"))
        << command << ": " << r.err;
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.prc", "a.wav", "tags.prc"}))
      << "nothing is written on a refusal";
}

namespace {

// The WAVE bytes a sound database holds, its slices joined; empty when it is refused.
std::vector<std::uint8_t> Stored(const std::string& database) {
  auto sound = sounddb::ReadSoundDatabase(database);
  // The reason is streamed only when the check fails. That matters because error() may be called
  // only on a result that holds no value.
  EXPECT_TRUE(sound.has_value()) << database << ": " << sound.error();
  return sound ? std::move(sound->wave) : std::vector<std::uint8_t>{};
}

// A sound database converted from a 3-second 22050 Hz stereo ramp: two slices.
struct ConvertedSound {
  // dir has to be declared before database, since members are initialised in the order of their
  // declaration and the path is built from the folder.
  testsupport::ScratchDir dir;
  std::string database = dir / "Ring.prc";
  ConvertedSound() {
    testsupport::WriteFile(dir / "Ring.v1.wav", testsupport::MakeWave(22050, 2, 3 * 22050));
    const Result made = Quavette({"convert", dir / "Ring.v1.wav", "-o", database});
    // A constructor cannot use the ASSERT macros, because they return from the function. If the
    // conversion fails, the test goes on with no database, and its own first check then fails too.
    EXPECT_EQ(made.status, 0) << made.err;
  }
};

}  // namespace

TEST(CommandLineDatabase, InfoShowsTheLengthAndTheStoredName) {
  ConvertedSound sound;
  const Result text = Quavette({"info", sound.database});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "name: Ring.prc\nlength: 00:00:03.000 (3000 ms)\ntrack: database\nstored name: Ring\n"
            "codec: pcm_s16le\nrate: 11025\nchannels: 1\nframes: 33075\n");
  const Result json = Quavette({"info", "--json", sound.database});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(ParseJsonLine(json.out), (Json{{"name", "Ring.prc"},
                                           {"route", "database"},
                                           {"codec", "pcm_s16le"},
                                           {"rate", 11025},
                                           {"channels", 1},
                                           {"frames", 33075},
                                           {"length_ms", 3000},
                                           {"length", "00:00:03.000"},
                                           {"stored_name", "Ring"},
                                           {"counted_by", "full decode"},
                                           {"fallback", "no index point before the last seconds"}}))
      << json.out;

  // A damaged database is refused by content, with the reason, not handed to FFmpeg.
  {
    // The checks of the whole database come first, since this takes a slice away from the shared
    // file for good. With w001 alone left, it is still recognised as a sound database.
    palmdb::PalmDatabase db(sound.database, palmdb::PalmDatabaseKind::Detect);
    ASSERT_TRUE(db.Open(false, false, false));
    ASSERT_TRUE(db.RemoveResource("w000", 1));
    ASSERT_TRUE(db.Close());
  }
  // Each command that reads sound names the fault as the database's.
  const std::vector<std::string> commands[] = {
      {"convert", sound.database, "-o", sound.dir / "again.prc"}, {"info", sound.database}, {"play", sound.database}};
  for (const auto& args : commands) {
    const Result r = Quavette(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_TRUE(Contains(r.err, "quavette: " + sound.database +
                                    ": the sound database is damaged: slice w000 is missing\n"))
        << args[0] << ": " << r.err;
    EXPECT_FALSE(Contains(r.err, "Mac")) << args[0] << ": " << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(sound.dir / "again.prc"));
}

// Names from files and arguments reach the terminal with their control bytes
// as \xHH escapes: a database whose name would set the terminal's title,
// described and listed, and arguments echoed in messages, a batch's too.
// JSON keeps escaping as JSON does.
TEST(CommandLineDatabase, TextOutputShowsControlBytesAsEscapes) {
  testsupport::ScratchDir dir;
  // Escape, a bracket and 0; begin the sequence that sets a terminal's window title, and the bell
  // byte ends it. Printed as it is, the name would act on the terminal instead of being shown.
  const std::string title = "\x1b]0;pwned\x07";
  const std::string shownTitle = "\\x1b]0;pwned\\x07";
  const std::string database = dir / (title + ".prc");  // its name and wavn name are the title
  ASSERT_TRUE(sounddb::WriteSoundPrc(database, testsupport::MakeWave(11025, 1, 1102)).has_value());

  const Result info = Quavette({"info", database});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(Contains(info.out, "name: " + shownTitle + ".prc\nlength: ")) << info.out;
  EXPECT_TRUE(Contains(info.out, "\nstored name: " + shownTitle + "\ncodec: pcm_s16le\n")) << info.out;
  const Result listing = Quavette({"dump", "--chunks", database});
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_TRUE(listing.out.starts_with("Dumping file: " + dir / shownTitle + ".prc\n----------------\n  name: " +
                                      shownTitle + "\n"))
      << listing.out;
  EXPECT_TRUE(Contains(listing.out, "\n    wavn 1\n")) << listing.out;
  for (const Result* r : {&info, &listing}) {
    EXPECT_EQ(r->out.find_first_of("\x1b\x07"), std::string::npos) << r->out;
    EXPECT_TRUE(r->err.empty()) << r->err;
  }
  const Json facts = ParseJsonLine(Quavette({"info", "--json", database}).out);
  // JSON carries the name unaltered: after parsing it is the original bytes again, not the text
  // with the escapes shown.
  EXPECT_EQ(facts.value("stored_name", ""), title) << facts;

  // No file of this name is made, so the two commands that use it fail on an absent file and echo
  // its name.
  const std::string red = dir / "\x1b[31mx", shownRed = dir / "\\x1b[31mx";
  const std::string notes = dir / "notes\n\x1b[31m.txt", shownNotes = dir / "notes\\x0a\\x1b[31m.txt";
  // The bell is one control byte. The pair after it is U+009B in UTF-8, a control character from
  // above the ASCII range that some terminals treat as the start of a sequence, so both of its
  // bytes must be shown as escapes.
  const std::string bell = dir / "bell\x07\xc2\x9b.txt", shownBell = dir / "bell\\x07\\xc2\\x9b.txt";
  testsupport::WriteFile(notes, {'h', 'i', '\n'});
  testsupport::WriteFile(bell, {'h', 'i', '\n'});
  const struct {
    std::vector<std::string> args;
    int status;
    // The type given in one row, escape followed by [2J, is four bytes long like a real code, so
    // it is refused for what it contains and not for its length. The two lines expected of the
    // batch cover the heading and the indented message passed on from the job.
    std::vector<std::string> said;
  } cases[] = {
      {{"dump", red}, 1, {"quavette: " + shownRed + ": "}},
      {{"info", red}, 1, {"quavette: " + shownRed + ": the file does not exist"}},
      {{"frobnicate\x1b[31m"}, 2, {"quavette: unknown command 'frobnicate\\x1b[31m'"}},
      {{"set", database, "--type", "\x1b[2J"}, 2, {"quavette: --type '\\x1b[2J' is not a code"}},
      {{"convert", notes, "-o", dir / "n.prc"}, 1, {"quavette: " + shownNotes + ": "}},
      {{"convert", notes, bell, "-d", dir.path().string(), "-j", "1"},
       1,
       {"quavette: " + shownNotes + ": not converted:\n  " + shownNotes + ": ",
        "quavette: " + shownBell + ": not converted:\n  " + shownBell + ": "}},
  };
  for (const auto& c : cases) {
    const Result r = Quavette(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    for (const std::string& said : c.said) EXPECT_TRUE(Contains(r.err, said)) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << c.args[0] << ": " << r.err;
    // The search above cannot cover this pair, since it looks for single bytes. Searching for 0xC2
    // or 0x9B alone would also hit parts of harmless characters.
    EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos) << c.args[0] << ": " << r.err;
  }
}

TEST(CommandLineDatabase, ConvertingADatabaseAgainKeepsItsSamples) {
  ConvertedSound sound;
  const std::vector<std::uint8_t> original = Stored(sound.database);
  ASSERT_EQ(original.size(), 44u + 2 * 33075);

  // The whole sound: the same WAVE bytes back.
  const Result whole = Quavette({"convert", sound.database, "-o", sound.dir / "whole.prc"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(Stored(sound.dir / "whole.prc"), original);

  // A span: the same samples as that span of the original conversion.
  const Result span = Quavette(
      {"convert", sound.database, "-o", sound.dir / "span.prc", "--start", "0.400", "--end", "00:00:01.200"});
  ASSERT_EQ(span.status, 0) << span.err;
  const std::vector<std::uint8_t> cut = Stored(sound.dir / "span.prc");
  // 0.400 to 1.200 is 800 ms, or 8820 samples at 11025 Hz. The start lies 4410 samples into the
  // original, so the comparison begins 2 * 4410 bytes after its header.
  ASSERT_EQ(cut.size(), 44u + 2 * 8820);
  EXPECT_TRUE(std::equal(cut.begin() + 44, cut.end(), original.begin() + 44 + 2 * 4410));
}

TEST(CommandLineDatabase, EverySampleValueSurvivesAReconversion) {
  // 16-bit mono 11025 Hz already, with every sample value once: a whole
  // conversion stores the file as it is, and converting that again changes nothing.
  testsupport::ScratchDir dir;
  std::vector<std::uint8_t> data;
  // The counter is wider than a sample on purpose: in 16 bits it could never pass 32767, and the
  // loop would not end. The cast keeps the low 16 bits, so -32768 is stored as 0x8000.
  for (std::int32_t v = -32768; v <= 32767; ++v) testsupport::PutLe(data, static_cast<std::uint16_t>(v), 2);
  const std::vector<std::uint8_t> wave = testsupport::WaveBytes(1, 11025, 1, data, 16);
  testsupport::WriteFile(dir / "all.wav", wave);
  ASSERT_EQ(Quavette({"convert", dir / "all.wav", "-o", dir / "first.prc"}).status, 0);
  // The whole file is compared, header included. Any scaling, dithering or clipping on the way
  // would change at least one of the 65536 values.
  EXPECT_EQ(Stored(dir / "first.prc"), wave);
  ASSERT_EQ(Quavette({"convert", dir / "first.prc", "-o", dir / "second.prc"}).status, 0);
  EXPECT_EQ(Stored(dir / "second.prc"), wave);
}
