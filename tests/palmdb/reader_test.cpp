// Loading database files: malformed files built from bytes are refused with a
// reason, well-formed edge cases load with the lengths the offsets give.
#include <gtest/gtest.h>

#include "test_support.h"

namespace palmdb::test {
namespace {

// One malformed image with the kind to open it as and the text its refusal must contain. The test
// looks for reason as a substring, so an entry may stop partway through a message, as "(77 of 78"
// does.
struct BadFile {
  const char* what;
  // Passed to the constructor as given, so a Resource case is read as one although the test's file
  // is called bad.pdb.
  PalmDatabaseKind kind;
  Bytes bytes;
  const char* reason;  // part of GetLastError()
};

// The offsets are worked out from the sizes the builder adds up: 78 bytes of header, 10 for a
// resource entry, 8 for a record entry. Two resource entries would need 78 + 20 = 98 bytes, so an
// image of 78 + 10 + 2 = 90 ends inside its list.
std::vector<BadFile> BadFiles() {
  // Bounds are tested close to the limit: in a 90-byte file an entry at 91 is refused, while
  // BadFiles' counterpart in the good cases has an entry exactly at the end and loads. The
  // decreasing offsets 100 and 99 both lie inside their 114-byte file, so only their order is
  // wrong.
  return {
      {"one byte", PalmDatabaseKind::Record, Bytes{0x41}, "shorter than a database header (1 of 78 bytes)"},
      {"77 bytes", PalmDatabaseKind::Record, Bytes(77, 0), "shorter than a database header (77 of 78"},
      {"file ends inside the entry list", PalmDatabaseKind::Resource,
       FileBytes().Header("r", 1, 2).ResourceEntry("code", 0, 98).Text("xx").Get(),
       "entry list of 2 entries runs past the end of the file (90 bytes)"},
      {"count claims 65535 entries", PalmDatabaseKind::Record, FileBytes().Header("r", 0, 0xFFFF).Zeros(40).Get(),
       "entry list of 65535 entries runs past the end"},
      {"decreasing offsets", PalmDatabaseKind::Record,
       FileBytes().Header("r", 0, 2).RecordEntry(100, 0, 1).RecordEntry(99, 0, 2).Zeros(20).Get(),
       "entry 1 starts at 0x63, before entry 0 at 0x64"},
      {"last entry beyond the end", PalmDatabaseKind::Resource,
       FileBytes().Header("r", 1, 1).ResourceEntry("code", 0, 91).Zeros(2).Get(),
       "entry 0 starts at 0x5B, beyond the end of the file (90 bytes)"},
      {"app info beyond the file", PalmDatabaseKind::Record, FileBytes().Header("r", 0, 0, 500).Zeros(2).Get(),
       "app info block at 0x1F4 lies beyond the end of the file (80 bytes)"},
      {"app info after sort info", PalmDatabaseKind::Record,
       FileBytes().Header("r", 0, 0, 90, 85).Zeros(20).Get(), "app info block at 0x5A ends before it starts"},
      {"app info of no bytes", PalmDatabaseKind::Record,
       FileBytes().Header("r", 0, 0, 85, 85).Zeros(20).Get(), "app info block at 0x55 has no bytes"},
      {"app info after the first chunk", PalmDatabaseKind::Record,
       FileBytes().Header("r", 0, 1, 95).RecordEntry(88, 0, 1).Zeros(20).Get(),
       "app info block at 0x5F ends before it starts"},
      {"sort info beyond the file", PalmDatabaseKind::Record,
       FileBytes().Header("r", 0, 0, 0, 0x80000000).Zeros(2).Get(), "sort info block at 0x80000000 lies beyond"},
      {"kind with no file form", static_cast<PalmDatabaseKind>(7), FileBytes().Header("r", 0, 0).Zeros(2).Get(),
       "unknown database kind"},
  };
}

// An image is loaded from memory and from a file, which the reader reads
// piece by piece; both must take the same view of it.
enum class LoadFrom { Image, File };

// For File the bytes are first written to the path db was constructed with, replacing what an
// earlier case left there, so db must have a writable path. Image leaves the disk alone.
bool Load(PalmDatabase& db, const Bytes& bytes, LoadFrom from) {
  if (from == LoadFrom::Image) return db.OpenImage(bytes);
  WriteFile(db.GetPath(), bytes);
  return db.Open(false, false, false);
}

TEST(PalmReaderTest, MalformedFilesAreRefusedWithAReason) {
  testsupport::ScratchDir dir;
  for (const auto from : {LoadFrom::Image, LoadFrom::File}) {
    for (const auto& bad : BadFiles()) {
      SCOPED_TRACE(std::string(bad.what) + (from == LoadFrom::Image ? " (image)" : " (file)"));
      // A new object for each case, so the checks below can't see state from an earlier load.
      PalmDatabase db((dir / "bad.pdb"), bad.kind);
      EXPECT_FALSE(Load(db, bad.bytes, from));
      // A refused load must leave the database closed and without chunks, even when the fault is
      // found after some entries were good.
      EXPECT_FALSE(db.IsOpen());
      EXPECT_EQ(db.GetChunkCount(), 0);
      EXPECT_NE(db.GetLastError().find(bad.reason), std::string::npos) << db.GetLastError();
    }
  }
}

TEST(PalmReaderTest, FilesThatCannotBeReadAreRefusedWithAReason) {
  testsupport::ScratchDir dir;
  WriteFile((dir / "short.pdb"), Bytes(40, 0));
  // A folder with a database's extension: the name alone must not make it loadable.
  std::filesystem::create_directory(dir / "folder.pdb");
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"missing.pdb", "cannot open file: No such file or directory"},
      {"short.pdb", "file is shorter than a database header (40 of 78 bytes)"},
      {"folder.pdb", "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PalmDatabase db((dir / c.name), PalmDatabaseKind::Record);
    EXPECT_FALSE(db.Open(false, false, false));
    EXPECT_NE(db.GetLastError().find(c.reason), std::string::npos) << db.GetLastError();
  }
  // Loading never writes: the short file is as it was.
  EXPECT_EQ(ReadFile(dir / "short.pdb"), Bytes(40, 0));
}

// A well-formed image and the sizes expected from it: one length per chunk in table order, and 0
// for an info block that is absent.
struct GoodFile {
  const char* what;
  Bytes bytes;
  std::vector<std::uint32_t> lengths;
  std::size_t appInfo;
  std::size_t sortInfo;
};

// A chunk's length is the next chunk's start less its own, and the last runs to the end of the
// file. With offsets 96 and 96 in a 99-byte file the lengths are 0 and 3; with 96 and 98 in a
// 98-byte file they are 2 and 0. An info block ends the same way: sort info at 88 before a chunk
// at 90 has 2 bytes.
TEST(PalmReaderTest, LengthsRunToTheNextStart) {
  const GoodFile cases[] = {
      {"no entries, trailing bytes ignored", FileBytes().Header("r", 0, 0).Zeros(2).Text("junk").Get(), {}, 0, 0},
      {"same offset twice", FileBytes().Header("r", 0, 2).RecordEntry(96, 0, 1).RecordEntry(96, 0, 2).Zeros(2).Text("abc").Get(),
       {0, 3}, 0, 0},
      {"app info alone runs to the end", FileBytes().Header("r", 0, 0, 80).Zeros(2).Text("12345").Get(), {}, 5, 0},
      {"sort info alone runs to the first chunk",
       FileBytes().Header("r", 0, 1, 0, 88).RecordEntry(90, 0, 1).Zeros(2).Text("SSxyz").Get(), {3}, 0, 2},
      {"last entry at the end of the file", FileBytes().Header("r", 0, 2).RecordEntry(96, 0, 1).RecordEntry(98, 0, 2).Zeros(2).Text("ab").Get(),
       {2, 0}, 0, 0},
      {"no placeholder before the data", FileBytes().Header("r", 0, 1).RecordEntry(86, 0, 1).Text("abcd").Get(), {4}, 0, 0},
  };
  testsupport::ScratchDir dir;
  for (const auto from : {LoadFrom::Image, LoadFrom::File}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (from == LoadFrom::Image ? " (image)" : " (file)"));
      // Record fits every case here, since all the headers carry attributes 0 and record entries.
      PalmDatabase db((dir / "good.pdb"), PalmDatabaseKind::Record);
      ASSERT_TRUE(Load(db, c.bytes, from)) << db.GetLastError();
      std::vector<std::uint32_t> lengths;
      Bytes data;
      for (const auto& chunk : db.GetChunkTable()) {
        lengths.push_back(chunk.length());
        // Joined in table order, so a gap, an overlap or a swap between chunks would show in the
        // comparison with the file's tail.
        data.insert(data.end(), chunk.data.begin(), chunk.data.end());
      }
      // This must hold for the tail check to mean much, because the tail is cut to the size of the
      // data that was read.
      EXPECT_EQ(lengths, c.lengths);
      // The chunks together are the bytes from the first offset to the end.
      const auto tail = c.bytes.end() - static_cast<std::ptrdiff_t>(data.size());
      EXPECT_EQ(data, Bytes(tail, c.bytes.end()));
      // A missing block and an empty one both count as 0 here.
      EXPECT_EQ(db.GetAppInfo().value_or(Bytes{}).size(), c.appInfo);
      EXPECT_EQ(db.GetSortInfo().value_or(Bytes{}).size(), c.sortInfo);
    }
  }
}

// Zero bytes are a special case: a file of one byte is refused as too short, but an empty one
// opens with default values.
TEST(PalmReaderTest, EmptyFileBecomesANewDatabase) {
  testsupport::ScratchDir dir;
  WriteFile((dir / "empty.pdb"), {});
  PalmDatabase db((dir / "empty.pdb"), PalmDatabaseKind::Record);
  ASSERT_TRUE(db.Open(false, false, false));
  EXPECT_EQ(db.GetName(), "Untitled Palm File");
  EXPECT_EQ(db.GetAttributes(), 0);  // a record database
  EXPECT_TRUE(db.Close());
  // 78 bytes of header and 2 more, though nothing was added between Open and Close.
  EXPECT_EQ(ReadFile(dir / "empty.pdb").size(), 80u);
}

// A full header decides over the name: res.pdb is a resource database and rec.prc a record one.
// The extension counts only when no header can be had, as with the 77 bytes of short.prc or a
// missing file, and its case doesn't matter.
TEST(PalmReaderTest, KindComesFromTheHeaderThenTheExtension) {
  testsupport::ScratchDir dir;
  WriteFile((dir / "res.pdb"), FileBytes().Header("r", dmHdrAttrResDB, 0).Zeros(2).Get());
  WriteFile((dir / "rec.prc"), FileBytes().Header("r", 0, 0).Zeros(2).Get());
  WriteFile((dir / "short.prc"), Bytes(77, 0));
  const struct {
    const char* name;
    PalmDatabaseKind kind;
  } cases[] = {
      {"res.pdb", PalmDatabaseKind::Resource},   {"rec.prc", PalmDatabaseKind::Record},
      {"short.prc", PalmDatabaseKind::Resource}, {"missing.PRC", PalmDatabaseKind::Resource},
      {"missing.Pdb", PalmDatabaseKind::Record}, {"missing.pqa", PalmDatabaseKind::Record},
      {"missing.txt", PalmDatabaseKind::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The kind is settled in the constructor, without a call to Open.
    EXPECT_EQ(PalmDatabase((dir / c.name), PalmDatabaseKind::Detect).GetKind(), c.kind);
  }
  // A name that is only ".prc" has no extension, as the leading dot begins the file name.
  EXPECT_EQ(PalmDatabase(".prc", PalmDatabaseKind::Detect).GetKind(), PalmDatabaseKind::Unknown);
  // The free function goes by the header alone, so the same short file that the constructor takes
  // for Resource is Unknown here.
  EXPECT_EQ(DetectDatabaseKind(dir / "short.prc"), PalmDatabaseKind::Unknown);

  // With neither header nor known extension there is no kind to open as, so Open fails and must
  // not leave a new file behind.
  PalmDatabase unknown((dir / "missing.txt"), PalmDatabaseKind::Detect);
  EXPECT_FALSE(unknown.Open(true, false, false));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));
}

}  // namespace
}  // namespace palmdb::test
