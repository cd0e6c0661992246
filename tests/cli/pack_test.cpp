// quavette pack against folders edited by hand or made to do harm: each is
// built here from bytes, packed by the program as a user runs it, and either
// refused with the file and the reason (nothing written) or packed into the
// database it describes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "faults/traced_run.h"
#include "palmdb/palm_database.h"
#include "support/small_database.h"
#include "support/test_files.h"

// Runs the quavette program as a child process on folders and databases built in scratch
// directories, then checks its exit status, what it wrote on standard error and what is on disk
// afterwards. Most tests walk a table of cases: a case edits the text of a valid header or adds
// files, a helper spawns the program, and the expected message is looked up in the captured text.
// Refused folders end with status 1 and misused arguments with status 2. The round trip goes
// through unpack first, and the last test reads the packed database back through palmdb.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;

// How one run ended. A status of -1 means the program was never started, which matches none of the
// statuses the tests expect.
struct Result {
  int status = -1;
  std::string err;
};

// Runs the program to its end with args after its own name. Standard error goes to a file in a
// scratch directory of this call, not a pipe, so long output cannot block the child while the
// parent waits, and the file does not turn up in the folders a test compares.
Result Quavette(const std::vector<std::string>& args) {
  testsupport::ScratchDir io;
  const std::string errPath = io / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input is empty and standard output is discarded; the tests judge by standard error and the
  // exit status alone.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv = {QUAVETTE_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  // These pointers lead into the strings of argv, so argv must not grow or change from here until
  // the spawn. The null pushed after them is how the child finds the end of its arguments.
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid = 0;
  Result run;
  if (posix_spawn(&pid, QUAVETTE_EXE, &actions, nullptr, cargs.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is kept apart from a refusal: signal 11 gives 139, so a crash on a hostile
    // folder cannot pass for the expected 1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid, when the child can write no more.
  const Bytes e = testsupport::ReadFile(errPath);
  run.err.assign(e.begin(), e.end());
  return run;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A record database's header as unpack writes it, spelled out: 2020-01-01
// is 3660681600 seconds after 1904-01-01, and the backup date is unset.
const std::string kHeader =
    R"({"name":"Notes","kind":"record","attributes":["backup"],"version":1,)"
    R"("creation_date":{"iso":"2020-01-01T00:00:00Z","stored":3660681600},)"
    R"("modification_date":{"iso":"2020-01-01T00:00:00Z","stored":3660681600},)"
    R"("backup_date":{"iso":null,"stored":0},"modification_number":1,"type":"DATA","creator":"test",)"
    R"("unique_id_seed":0,"next_record_list_id":0})";

// kHeader with one piece of its text replaced.
std::string HeaderWith(const std::string& from, const std::string& to) {
  // Only the first match is replaced, so from must be long enough to pick its place: both the
  // creation and the modification date hold the same "iso" text, and a case that edits one
  // includes its key. Text that is not found fails the test, and the header comes back unedited.
  std::string text = kHeader;
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Nested(2, "x") gives [[x]]. The brackets are balanced, so the depth is the only thing wrong with
// such a value.
std::string Nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Every file under folder with its bytes, links by their targets.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // The iterator does not follow links to directories by default, so such a link is one entry and
  // what it leads to is not listed twice.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // The subscript makes an entry even when neither branch below fills it, so a folder counts
    // with an empty string and its appearing or vanishing changes the map.
    std::string& what = files[fs::relative(entry.path(), folder).string()];
    // Asked before is_regular_file, which follows links and would record the target's bytes as if
    // the link were a file.
    if (entry.is_symlink()) {
      what = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      const Bytes bytes = testsupport::ReadFile(entry.path());
      what.assign(bytes.begin(), bytes.end());
    }
  }
  return files;
}

constexpr const char* kChunk = "00000-record-0000aa-40.bin";

}  // namespace

TEST(Pack, RefusesFoldersThatCannotBePackedAsTheySay) {
  testsupport::ScratchDir dir;
  // One folder to refuse. The header is written as given, even when empty; more is null where the
  // header alone is at fault. The message is searched for, not compared whole, so a case may give
  // just its beginning.
  const struct {
    const char* what;
    std::string header;
    std::function<void(const fs::path&)> more;  // other files of the folder
    std::string message;                        // after "quavette: FOLDER/"
  } cases[] = {
      {"nested without end", R"({"a":)" + Nested(100000) + R"(,"b":1})", nullptr,
       "header.json: arrays and objects are nested deeper than 64 levels"},
      {"attributes nested without end", HeaderWith(R"(["backup"])", Nested(100000, R"("backup")")), nullptr,
       "header.json: arrays and objects are nested deeper than 64 levels"},
      {"one level too deep", HeaderWith(R"("version":1,)", R"("version":1,"x":)" + Nested(64) + ","), nullptr,
       "header.json: arrays and objects are nested deeper than 64 levels"},
      {"a key twice", HeaderWith(R"("version":1,)", R"("version":1,"version":2,)"), nullptr,
       "header.json: the key \"version\" appears twice in one object"},
      {"a key twice in a date", HeaderWith(R"("stored":0})", R"("stored":0,"stored":5})"), nullptr,
       "header.json: the key \"stored\" appears twice in one object"},
      {"a key of other bytes twice", HeaderWith(R"("version":1,)", R"("\u00e9\n":1,"\u00e9\n":1,"version":1,)"),
       nullptr, R"(header.json: the key "\u00e9\n" appears twice in one object)"},
      {"a name that is not the field's",
       HeaderWith(R"("name":"Notes",)", R"("name":"Edited","name_field_hex":")" + std::string("4e6f74657300") +
                                            std::string(52, '0') + "\","),
       nullptr,
       "header.json: \"name\" and \"name_field_hex\" give different names; remove \"name_field_hex\" to keep "
       "\"name\", or \"name\" to keep \"name_field_hex\""},
      {"a hex name that is not the field's",
       HeaderWith(R"("name":"Notes",)", R"("name_hex":"4e6f746573","name_field_hex":")" + std::string(64, '0') + "\","),
       nullptr,
       "header.json: \"name_hex\" and \"name_field_hex\" give different names; remove \"name_field_hex\" to keep "
       "\"name_hex\", or \"name_hex\" to keep \"name_field_hex\""},
      {"a name in both forms", HeaderWith(R"("name":"Notes",)", R"("name":"Notes","name_hex":"4e6f746573",)"), nullptr,
       "header.json: \"name\" and \"name_hex\" are both given; remove the one that is not meant"},
      {"an edited iso",
       HeaderWith(R"("creation_date":{"iso":"2020-01-01T00:00:00Z")", R"("creation_date":{"iso":"2021-03-04T05:06:07Z")"),
       nullptr,
       "header.json: creation_date: \"iso\" 2021-03-04T05:06:07Z and \"stored\" 3660681600 give different times; "
       "remove \"stored\" to keep \"iso\", or \"iso\" to keep \"stored\""},
      {"a stored date under a null iso", HeaderWith(R"("iso":null,"stored":0)", R"("iso":null,"stored":1)"), nullptr,
       "header.json: backup_date: \"iso\" null and \"stored\" 1 give different times"},
      {"a date that does not exist", HeaderWith(R"("iso":null,"stored":0)", R"("iso":"2021-02-29T00:00:00Z")"),
       nullptr,
       "header.json: backup_date: \"iso\" is neither null nor a time YYYY-MM-DDTHH:MM:SSZ from "
       "1904-01-01T00:00:00Z to 2040-02-06T06:28:15Z"},
      {"a time with an offset", HeaderWith(R"("iso":null,"stored":0)", R"("iso":"2020-01-01T00:00:00+01:00")"),
       nullptr, "header.json: backup_date: \"iso\" is neither null nor a time"},
      {"a time past what is stored", HeaderWith(R"("iso":null,"stored":0)", R"("iso":"2040-02-06T06:28:16Z")"),
       nullptr, "header.json: backup_date: \"iso\" is neither null nor a time"},
      {"a date with neither", HeaderWith(R"("iso":null,"stored":0)", ""), nullptr,
       "header.json: \"backup_date\" has neither \"iso\" nor \"stored\""},
      {"a unique id twice", kHeader,
       [](const fs::path& f) {
         // Both names carry the unique id 0000aa and differ in their number and last two digits,
         // so the id is the only clash.
         testsupport::WriteFile(f / kChunk, {1});
         testsupport::WriteFile(f / "00001-record-0000aa-00.bin", {2});
       },
       "00001-record-0000aa-00.bin: has the unique id of 00000-record-0000aa-40.bin; each record's unique id is its "
       "own"},
      {"a unique id of seven digits", kHeader,
       [](const fs::path& f) { testsupport::WriteFile(f / "00000-record-1000001-00.bin", {1}); },
       "00000-record-1000001-00.bin: not a chunk file's name for a record database (NNNNN-record-UUUUUU-AA.bin)"},
      {"block info leading nowhere", kHeader,
       [](const fs::path& f) { fs::create_symlink("gone.bin", f / "appinfo.bin"); },
       "appinfo.bin: a symbolic link that leads to no file; a database folder holds files only"},
      {"a chunk leading nowhere", kHeader,
       [](const fs::path& f) { fs::create_symlink("gone.bin", f / kChunk); },
       std::string(kChunk) + ": a symbolic link that leads to no file; a database folder holds files only"},
      {"a header leading to a folder", "",
       [](const fs::path& f) {
         // The loop has already written an empty header.json, and create_symlink fails on a name
         // that exists.
         fs::remove(f / "header.json");
         // A relative target is resolved from the link's own place, so "." leads to the case's
         // folder itself.
         fs::create_symlink(".", f / "header.json");
       },
       "header.json: not a regular file; a database folder holds files only"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new folder per case, so files added by one cannot cause the refusal of the next. The
    // output path is shared, since no case may create it.
    const fs::path folder = dir.path() / ("case" + std::to_string(n++));
    fs::create_directory(folder);
    testsupport::WriteFile(folder / "header.json", ToBytes(c.header));
    if (c.more) c.more(folder);
    const fs::path output = dir.path() / "out.pdb";
    const Result r = Quavette({"pack", folder, "-o", output});
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
    // Joining the folder and the message puts a slash between them, giving "quavette:
    // FOLDER/header.json: ..." with the folder spelled as it was passed.
    EXPECT_NE(r.err.find("quavette: " + (folder / c.message).string()), std::string::npos)
        << c.what << "\n" << r.err;
    EXPECT_FALSE(fs::exists(output)) << c.what;
  }
}

// Parts that add up to more than a database can hold (its offsets are 32
// bits) are refused before any is read: 70 sparse parts of 63 MB, 4.4 GB in
// all, of which pack reads far less than one, and nothing is left where the
// output would have gone, nor in the temporary folder.
TEST(Pack, RefusesPartsPastWhatADatabaseHoldsBeforeReadingThem) {
  // Separate directories for input, output, temporaries and the log, so that out and temp can be
  // required to be empty at the end.
  testsupport::ScratchDir dir, out, temp, logs;
  // One spelling, free of symbolic links, serves as the argument, as the folder whose reads are
  // counted and in the expected message.
  const fs::path folder = fs::canonical(dir.path());
  testsupport::WriteFile(folder / "header.json", ToBytes(kHeader));
  for (int i = 0; i < 70; ++i) {
    char name[32];
    // Ids run from 000001 to 000046 in hex, distinct and not zero, so the total size is the only
    // reason to refuse. A name takes 26 characters, which fits the buffer.
    std::snprintf(name, sizeof name, "%05d-record-%06x-00.bin", i, static_cast<unsigned>(i + 1));
    testsupport::WriteFile(folder / name, {});
    // Growing an empty file leaves a hole, so hardly any disk is used. 65 parts come to 4095 MiB,
    // just under 4 GiB; the 66th goes past it.
    fs::resize_file(folder / name, 63u << 20);
  }
  const faulttest::Launch launch{
      .args = {"pack", folder.string(), "-o", out / "refused.pdb"}, .tmpdir = temp.path(), .errPath = logs / "err"};
  // 1 MiB leaves ample room to read header.json, yet is a small fraction of one 63 MiB part.
  constexpr std::uint64_t kFarLessThanAPart = 1u << 20;
  const faulttest::ReadRun run = faulttest::CountReads(launch, folder, kFarLessThanAPart);
  // Without tracing there is no count of bytes to judge, so the test is skipped rather than
  // passed.
  if (!run.traced) GTEST_SKIP() << "skipped: this system lets no process be traced (ptrace)";
  const std::string err = faulttest::Text(launch.errPath);
  EXPECT_LE(run.bytes, kFarLessThanAPart) << "bytes read from the folder's files"
                                          << (run.cutShort ? ", before the run was cut short" : "");
  EXPECT_EQ(run.status, 1) << err;
  // Compared whole, so a second complaint or a stray warning fails too.
  EXPECT_EQ(err, "quavette: " + folder.string() + ": its files add up to more than a database can hold (4 GiB)\n");
  EXPECT_EQ(out.Entries(), std::vector<std::string>{});
  EXPECT_EQ(temp.Entries(), std::vector<std::string>{});
}

TEST(Pack, NeverWritesIntoTheFolderItPacks) {
  testsupport::ScratchDir dir;
  const fs::path folder = dir.path() / "o", outside = dir.path() / "outside";
  fs::create_directory(folder);
  fs::create_directory(outside);
  testsupport::WriteFile(folder / "header.json", ToBytes(kHeader));
  testsupport::WriteFile(folder / kChunk, {1, 2, 3});
  testsupport::WriteFile(folder / "appinfo.bin", {4});
  fs::create_directory_symlink(folder, dir.path() / "link-to-o");
  // A hard link is the chunk itself under another name: no path resolution leads from it to the
  // folder, yet writing to it in place would change the chunk.
  fs::create_hard_link(folder / kChunk, outside / "hard-link-to-chunk");
  fs::create_symlink(folder / "header.json", outside / "link-to-header");
  // new.pdb does not exist, so this link dangles; opening it for writing would create the file
  // inside the folder.
  fs::create_symlink(folder / "new.pdb", outside / "link-to-new-file");
  // Taken once the links are in place and over the whole scratch directory, so changes outside the
  // folder show as well.
  const auto before = Snapshot(dir.path());

  const std::string o = folder.string();
  const struct {
    const char* what;
    std::string output;
  } cases[] = {
      {"the header", o + "/header.json"},
      {"a chunk", o + "/" + kChunk},
      {"the folder", o},
      {"the folder with a slash", o + "/"},
      {"a new file in it", o + "/new.pdb"},
      {"a new file in a folder of it, spelled another way", o + "/../o/./new.pdb"},
      {"through a link to the folder", (dir.path() / "link-to-o/new.pdb").string()},
      {"a hard link to a chunk", (outside / "hard-link-to-chunk").string()},
      {"a link to its header", (outside / "link-to-header").string()},
      {"a link to a new file in it", (outside / "link-to-new-file").string()},
  };
  for (const auto& c : cases) {
    // Several of these outputs already exist. Without --force the refusal must still be this one,
    // and --force must not lift it.
    for (const bool force : {false, true}) {
      std::vector<std::string> args = {"pack", o, "-o", c.output};
      if (force) args.push_back("--force");
      const Result r = Quavette(args);
      EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
      // The message repeats the output as it was typed, such as "o/../o/./new.pdb", not its
      // resolved form.
      EXPECT_NE(r.err.find("quavette: " + c.output + ": is in the folder being packed (" + o +
                           "), or is that folder or one of its files by another name; choose an output outside it"),
                std::string::npos)
          << c.what << "\n" << r.err;
      // Checked after every run, so the case that did the damage is the one named.
      EXPECT_EQ(Snapshot(dir.path()), before) << c.what;
    }
  }
  // Beside the folder, and through the link to it as the folder, is fine.
  EXPECT_EQ(Quavette({"pack", (dir.path() / "link-to-o").string(), "-o", (outside / "fine.pdb").string()}).status, 0);
}

TEST(Pack, UsageErrors) {
  testsupport::ScratchDir dir;
  // The contents are a valid header, so being a file instead of a folder is what is wrong here.
  testsupport::WriteFile(dir / "file", ToBytes(kHeader));
  fs::create_directory(dir.path() / "r");
  // A header alone is a folder that packs, as AnEditMadeOneWayIsKept shows, so the empty arguments
  // are the only fault in the cases that use it.
  testsupport::WriteFile(dir.path() / "r/header.json", ToBytes(kHeader));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"pack", dir / "r", "-o", ""}, "quavette: the DATABASE after -o is empty: name the file to write"},
      {{"pack", dir / "r", "--output="}, "quavette: the DATABASE after -o is empty"},
      {{"pack", "", "-o", dir / "out.pdb"}, "quavette: the FOLDER is empty: name the folder that unpack wrote"},
      {{"pack", dir / "file", "-o", dir / "out.pdb"},
       "quavette: " + (dir / "file") + ": not a folder; pack takes the folder that unpack writes"},
  };
  for (const auto& c : cases) {
    const Result r = Quavette(c.args);
    // Status 2 with the usage text marks a mistake in the command line, where the refusals of a
    // folder's contents above give 1.
    EXPECT_EQ(r.status, 2) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Usage: quavette pack"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "out.pdb"));
}

// Unpacks two databases, rewrites the folder in ways that should mean the same, and packs it
// again. The records include two with id 0, which must be accepted although a repeated id 0000aa
// is refused above.
TEST(Pack, UnpackedFoldersPackByteForByteWhicheverWayTheHeaderSaysIt) {
  testsupport::ScratchDir dir;
  const std::string records = dir / "records.pdb", resources = dir / "resources.prc";
  // A name field with bytes after its zero, dates set and unset, blocks.
  ASSERT_TRUE(testsupport::SmallDatabase(records, palmdb::PalmDatabaseKind::Record)
                  .NameField(std::string("Notes") + '\0' + "junk")
                  .Type("DATA")
                  .Creator("test")
                  .Created(1000)  // 1904, before the Unix epoch
                  .Modified(3660681600u)
                  .AppInfo({9, 8, 7})
                  .Record(0xAA, {1}, 0x40)
                  .Record(0, {2}, 0)
                  .Record(0, {3}, 0)  // two records never given an id
                  .Record(0xFFFFFF, {}, 0)
                  .Write());
  ASSERT_TRUE(testsupport::SmallDatabase(resources, palmdb::PalmDatabaseKind::Resource)
                  .Name("App")
                  .BackedUp(0xFFFFFFFFu)  // the last second a header can store
                  .Resource("code", 1000, {5, 6})
                  .Write());
  // Parsing and dumping also drops the spacing and sorts the keys, so the edited cases show as
  // well that pack does not rely on the layout unpack wrote.
  const auto editHeader = [](const fs::path& folder, const std::function<void(Json&)>& edit) {
    const Bytes bytes = testsupport::ReadFile(folder / "header.json");
    Json header = Json::parse(bytes.begin(), bytes.end());
    edit(header);
    testsupport::WriteFile(folder / "header.json", ToBytes(header.dump()));
  };
  // Leaves one form of the date, which must then suffice alone: an unset date is a null "iso" or a
  // "stored" of 0.
  const auto eachDate = [](Json& header, const char* drop) {
    for (const char* key : {"creation_date", "modification_date", "backup_date"}) header[key].erase(drop);
  };
  const struct {
    const char* what;
    std::function<void(const fs::path&)> edit;
  } cases[] = {
      {"as unpacked", nullptr},
      {"dates as iso alone", [&](const fs::path& f) { editHeader(f, [&](Json& h) { eachDate(h, "stored"); }); }},
      {"dates as stored alone", [&](const fs::path& f) { editHeader(f, [&](Json& h) { eachDate(h, "iso"); }); }},
      {"the name field alone", [&](const fs::path& f) {
         editHeader(f, [](Json& h) {
           // Only a header that gives the whole field in hex can lose "name"; otherwise the header
           // would be left with no name at all.
           if (h.contains("name_field_hex")) h.erase("name");
         });
       }},
      {"a depth of 64", [&](const fs::path& f) {
         // The header object is itself one level, so 63 arrays within it make 64, the deepest
         // allowed. The refused case above uses 64 arrays, which makes 65.
         editHeader(f, [](Json& h) { h["x"] = Json::parse(Nested(63)); });
       }},
      {"files by symbolic links", [&](const fs::path& f) {
         for (const auto& entry : fs::directory_iterator(f)) {
           // The target lies beside the folder, as in "records.pdb.10-header.json", so the folder
           // is left holding links in place of its files.
           const fs::path target = f.string() + "-" + entry.path().filename().string();
           fs::rename(entry.path(), target);
           fs::create_symlink(target, entry.path());
         }
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (const std::string& source : {records, resources}) {
      // The counter moves on for each source too, so six cases over two databases use the suffixes
      // 0 to 11 and no run meets another's folder.
      const std::string folder = source + "." + std::to_string(n++);
      const std::string packed = folder + ".packed";
      // Asserted, since without an unpacked folder there is nothing to edit or pack.
      ASSERT_EQ(Quavette({"unpack", source, "-d", folder}).status, 0);
      if (c.edit) c.edit(folder);
      const Result r = Quavette({"pack", folder, "-o", packed});
      EXPECT_EQ(r.status, 0) << c.what << " " << source << "\n" << r.err;
      // The whole file is compared, dates included, so pack must take them from the header and not
      // from the clock.
      EXPECT_EQ(testsupport::ReadFile(packed), testsupport::ReadFile(source)) << c.what << " " << source;
    }
  }
}

TEST(Pack, AnEditMadeOneWayIsKept) {
  testsupport::ScratchDir dir;
  const fs::path folder = dir.path() / "f";
  fs::create_directory(folder);
  // A date edited in "iso", with "stored" removed, is the date packed.
  testsupport::WriteFile(
      folder / "header.json",
      ToBytes(HeaderWith(R"("creation_date":{"iso":"2020-01-01T00:00:00Z","stored":3660681600})",
                         R"("creation_date":{"iso":"2021-03-04T05:06:07Z"})")));
  // Beside the folder, because an output inside it would be refused.
  const std::string output = dir / "out.pdb";
  const Result r = Quavette({"pack", folder, "-o", output});
  ASSERT_EQ(r.status, 0) << r.err;
  // Opened with Detect, so the kind is not supplied by the test.
  palmdb::PalmDatabase db(output, palmdb::PalmDatabaseKind::Detect);
  ASSERT_TRUE(db.Open(false, false, false));
  EXPECT_EQ(db.GetName(), "Notes");
  // 428 days and 05:06:07 after the original date: 3660681600 + 36979200 + 18367 = 3697679167.
  EXPECT_EQ(db.GetCreationDate(), 3697679167u);  // 2021-03-04T05:06:07Z
  // The dates that were not edited must come through as the header stored them.
  EXPECT_EQ(db.GetModificationDate(), 3660681600u);
  EXPECT_EQ(db.GetBackupDate(), 0u);
}
