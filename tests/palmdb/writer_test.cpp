// Writing databases: round trips, the dates a write stamps, copies, and the
// atomic replacement of the file, including writes that fail part-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <ctime>

#include "filesafe/atomic_write.h"
#include "test_support.h"
#include "support/permissions.h"

namespace palmdb::test {

using filesafe::TempFileMethod;
using filesafe::WriteFileAtomically;

namespace {

namespace fs = std::filesystem;

// Entries as the file names them, without the offsets a write recomputes.
std::vector<std::string> Entries(const PalmDatabase& db) {
  std::vector<std::string> entries;
  for (const auto& chunk : db.GetChunkTable()) {
    const auto& resource = chunk.resourceEntry;
    const auto& record = chunk.recordEntry;
    // A resource reads as type and id, a record as unique id and attributes: "2 128 [a]" is record
    // 2 with the delete bit (128) set and the single byte a.
    const auto text = db.GetKind() == PalmDatabaseKind::Resource
                          ? CodeToFourChar(resource.type) + " " + std::to_string(resource.id)
                          : std::to_string(UnpackUniqueId(record.uniqueId)) + " " + std::to_string(record.attributes);
    entries.push_back(text + " [" + std::string(chunk.data.begin(), chunk.data.end()) + "]");
  }
  return entries;
}

// Unlike a comparison of content alone, this includes the three dates, so the first database must
// still hold the modification date that its file was written with.
void ExpectSameDatabase(const PalmDatabase& a, const PalmDatabase& b) {
  EXPECT_EQ(a.GetName(), b.GetName());
  EXPECT_EQ(a.GetAttributes(), b.GetAttributes());
  EXPECT_EQ(a.GetVersion(), b.GetVersion());
  EXPECT_EQ(a.GetCreationDate(), b.GetCreationDate());
  EXPECT_EQ(a.GetModificationDate(), b.GetModificationDate());
  EXPECT_EQ(a.GetBackupDate(), b.GetBackupDate());
  EXPECT_EQ(a.GetModificationNumber(), b.GetModificationNumber());
  EXPECT_EQ(a.GetType(), b.GetType());
  EXPECT_EQ(a.GetCreator(), b.GetCreator());
  EXPECT_EQ(a.GetUniqueIdSeed(), b.GetUniqueIdSeed());
  EXPECT_EQ(a.GetAppInfo(), b.GetAppInfo());
  EXPECT_EQ(a.GetSortInfo(), b.GetSortInfo());
  EXPECT_EQ(Entries(a), Entries(b));
}

TEST(PalmWriterTest, RoundTripKeepsEveryFieldBlockAndChunk) {
  for (auto kind : {PalmDatabaseKind::Resource, PalmDatabaseKind::Record}) {
    SCOPED_TRACE(static_cast<int>(kind));
    testsupport::ScratchDir dir;
    const auto path = dir / "round.db";
    PalmDatabase db(path, kind);
    ASSERT_TRUE(db.Open(true, true, false));
    db.SetName("Round trip");
    db.SetAttributeBits(dmHdrAttrBackup | 0x4000);
    db.SetVersion(3);
    db.SetCreationDate(100);
    db.SetModificationDate(200);
    db.SetBackupDate(300);
    db.SetModificationNumber(44);
    db.SetType("DATA");
    db.SetCreator("memo");
    db.SetAppInfo(ToBytes("categories"));
    db.SetSortInfo(ToBytes("sort"));
    for (std::uint16_t i = 0; i < 3; ++i) {
      std::uint16_t id = i;
      std::uint32_t uniqueId = 0;
      const auto data = ToBytes("chunk " + std::to_string(i));
      if (kind == PalmDatabaseKind::Resource) {
        // The middle resource gets another type, so a write that grouped or reordered entries by
        // type would show up in the comparison.
        ASSERT_TRUE(db.AddResource(i == 1 ? "tFRM" : "tSTR", id, data, false, false));
      } else {
        // The low attribute bits differ from record to record, so attributes attached to the wrong
        // record would be noticed.
        ASSERT_TRUE(db.AddRecordWithNewId(uniqueId, data, static_cast<std::uint8_t>(dmRecAttrDirty | i), 0xFFFF, true));
      }
    }
    ASSERT_TRUE(db.Save());
    PalmDatabase back(path, PalmDatabaseKind::Detect);
    // Asked before Open: the kind is already known from the file at this point, not just once the
    // chunks are loaded.
    EXPECT_EQ(back.GetKind(), kind);
    ASSERT_TRUE(back.Open(false, false, false)) << back.GetLastError();
    ExpectSameDatabase(db, back);
    // Setting the date to its own value is not idle. It marks the date as set, so BuildImage
    // leaves it alone instead of stamping the present time, which could differ from the one in the
    // file.
    back.SetModificationDate(back.GetModificationDate());
    EXPECT_EQ(back.BuildImage(), ReadFile(path));  // the loaded database writes the same bytes
  }
}

TEST(PalmWriterTest, ZeroLengthChunksAreWrittenBack) {
  // A chunk runs from its offset to the next one, and the last runs to the end of the file. The
  // data starts at 78 + 4 * 8 + 2 = 112 and ends at 113, so only the second record (112 to 113)
  // has a byte; the others start and end at the same place.
  const auto file = FileBytes()
                        .Header("zeros", 0, 4)
                        .RecordEntry(112, 0, 1)
                        .RecordEntry(112, dmRecAttrDelete, 2)
                        .RecordEntry(113, 0, 3)
                        .RecordEntry(113, 0, 4)
                        .Zeros(2)
                        .Text("a")
                        .Get();
  PalmDatabase db("zeros.pdb", PalmDatabaseKind::Record);
  ASSERT_TRUE(db.OpenImage(file));
  // The file's own date is 0 too; setting it stops the stamp that would make the image differ.
  db.SetModificationDate(0);
  auto image = db.BuildImage();
  ASSERT_TRUE(image) << db.GetLastError();
  EXPECT_EQ(*image, file);
  PalmDatabase back("zeros.pdb", PalmDatabaseKind::Record);
  ASSERT_TRUE(back.OpenImage(*image));
  EXPECT_EQ(Entries(back), (std::vector<std::string>{"1 0 []", "2 128 [a]", "3 0 []", "4 0 []"}));
}

TEST(PalmWriterTest, ModificationDateIsStampedUnlessSet) {
  PalmDatabase db("dates.prc", PalmDatabaseKind::Resource);
  ASSERT_TRUE(db.Open(false, false, true));
  db.SetCreationDate(5);
  // The clock is read before and after the write, so the test holds even if a second passes in
  // between.
  const PalmTime before = PalmTimeNow();
  ASSERT_TRUE(db.BuildImage());
  EXPECT_GE(db.GetModificationDate(), before);
  EXPECT_LE(db.GetModificationDate(), PalmTimeNow());
  db.SetModificationDate(77);
  // Two rounds show that a date once set stays in force and is not used up by the first write. The
  // field follows name (32), attributes (2), version (2) and creation date (4), hence byte 40.
  for (int i = 0; i < 2; ++i) {
    auto image = db.BuildImage();
    ASSERT_TRUE(image);
    EXPECT_EQ((std::vector<std::uint8_t>(image->begin() + 40, image->begin() + 44)), (Bytes{0, 0, 0, 77}));
  }
}

TEST(PalmWriterTest, CopyImageNeedsRoomForTheWholeImage) {
  PalmDatabase db("copy.prc", PalmDatabaseKind::Resource);
  ASSERT_TRUE(db.Open(false, false, true));
  // An image without entries is the 78-byte header and two zero bytes, 80 in all, so 79 is one too
  // few. The size goes in as the room available and comes out as the image's length; a refusal
  // changes neither it nor the buffer.
  Bytes buffer(80, 0xEE);
  std::size_t size = 79;
  EXPECT_FALSE(db.CopyImage(buffer, size));
  EXPECT_EQ(size, 79u);
  EXPECT_EQ(buffer[0], 0xEE);
  size = 80;
  EXPECT_TRUE(db.CopyImage(buffer, size));
  EXPECT_EQ(size, 80u);
  EXPECT_EQ(buffer[0], 'U');
}

TEST(PalmWriterTest, SaveCopyAsWritesACleanCopy) {
  testsupport::ScratchDir dir;
  // The table ends at 78 + 3 * 10 = 108 and two zeros bring the app info to 110. "AI" fills 110
  // and 111, "abc" 112 to 114 and "xyz" 115 to 117. The first resource starts where the second
  // does, which makes it empty.
  const auto file = FileBytes()
                        .Header("source", dmHdrAttrResDB, 3, 110)
                        .ResourceEntry("tSTR", 1, 112)  // no bytes: left out of the copy
                        .ResourceEntry("tSTR", 2, 112)
                        .ResourceEntry("code", 0, 115)
                        .Zeros(2)
                        .Text("AIabcxyz")
                        .Get();
  WriteFile((dir / "source.prc"), file);
  PalmDatabase db((dir / "source.prc"), PalmDatabaseKind::Detect);
  ASSERT_TRUE(db.Open(false, false, false));
  // These two changes are made in memory only, and the copy treats them differently: the backup
  // date comes back as 0, while the seed is carried over.
  db.SetBackupDate(1234);
  db.SetUniqueIdSeed(99);

  auto copy = db.SaveCopyAs(dir / "copy.prc");
  ASSERT_TRUE(copy) << db.GetLastError();
  EXPECT_FALSE(copy->IsOpen());
  PalmDatabase back((dir / "copy.prc"), PalmDatabaseKind::Detect);
  ASSERT_TRUE(back.Open(false, false, false));
  EXPECT_EQ(back.GetName(), "source");
  EXPECT_EQ(back.GetBackupDate(), 0u);
  EXPECT_EQ(back.GetUniqueIdSeed(), 99u);
  EXPECT_EQ(back.GetTypeText(), "TEST");
  EXPECT_EQ(back.GetAppInfo(), ToBytes("AI"));
  EXPECT_EQ(Entries(back), (std::vector<std::string>{"tSTR 2 [abc]", "code 0 [xyz]"}));
  // The source has unsaved changes; dropping them here is what lets the next check find its file
  // byte for byte as it was.
  db.CloseWithoutSaving();
  EXPECT_EQ(ReadFile(dir / "source.prc"), file);

  // The failure is reported on the database being copied, since there is no copy object to ask.
  EXPECT_FALSE(back.SaveCopyAs(dir / "missing/copy.prc"));
  EXPECT_NE(back.GetLastError().find("cannot write copy: cannot create file in"), std::string::npos)
      << back.GetLastError();
}

TEST(PalmWriterTest, SaveCopyAsKeepsWhatFitsOfTheName) {
  // The name field is 32 bytes; a name that fills it has no terminating zero,
  // and the copy keeps its first 31 bytes.
  const struct {
    std::string name;
    std::string copied;
  } cases[] = {
      {"", ""},
      {std::string(31, 'a'), std::string(31, 'a')},
      {"Thirty-two bytes of name, no 0!!", "Thirty-two bytes of name, no 0!"},
  };
  for (const auto& c : cases) {
    testsupport::ScratchDir dir;
    WriteFile((dir / "source.pdb"), FileBytes().Header(c.name, 0, 0).Zeros(2).Get());
    PalmDatabase db((dir / "source.pdb"), PalmDatabaseKind::Detect);
    ASSERT_TRUE(db.Open(false, false, false)) << db.GetLastError();
    ASSERT_TRUE(db.SaveCopyAs((dir / "copy.pdb"))) << db.GetLastError();
    PalmDatabase back((dir / "copy.pdb"), PalmDatabaseKind::Detect);
    ASSERT_TRUE(back.Open(false, false, false));
    EXPECT_EQ(back.GetName(), c.copied) << c.name;
  }
}

// The folders a file may lie in: the scratch folder on disk and, where there
// is one, a tmpfs, so that bytes go between file systems as well as within one.
std::vector<std::filesystem::path> Places(const testsupport::ScratchDir& dir) {
  std::vector<std::filesystem::path> places{dir.path()};
  std::error_code ec;
  // The error_code overload gives false where the folder is absent instead of throwing. The list
  // then has one place, and copying between file systems is not exercised.
  if (fs::is_directory("/dev/shm", ec)) places.push_back("/dev/shm");
  return places;
}

// A file of its own in folder, removed at the end.
class PlacedFile {
 public:
  PlacedFile(const std::filesystem::path& folder, const Bytes& bytes) {
    // mkstemp fills in the X's in place and creates the file, so the name is unique even in a
    // shared folder such as /dev/shm. The descriptor is not needed after that, as WriteFile opens
    // the path again.
    std::string templ = (folder / "quavette-piece-XXXXXX").string();
    const int fd = mkstemp(templ.data());
    if (fd >= 0) ::close(fd);
    path_ = templ;
    WriteFile(path_, bytes);
  }
  // A file in /dev/shm lies outside the scratch folder, so it has to be removed here. Copying is
  // ruled out because two owners would remove the same path.
  ~PlacedFile() { std::filesystem::remove(path_); }
  PlacedFile(const PlacedFile&) = delete;
  PlacedFile& operator=(const PlacedFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The bytes of a database file with its modification date (bytes 40 to 43),
// the moment it was written, cleared.
Bytes WithoutModificationDate(Bytes bytes) {
  // Anything too short to hold the whole date field is returned unchanged, so an empty or cut-off
  // file still compares as different.
  if (bytes.size() >= 44) std::fill_n(bytes.begin() + 40, 4, 0);
  return bytes;
}

TEST(PalmWriterTest, CopyFileWritesWhatLoadingAndSaveCopyAsWrite) {
  // The data starts at 78 + 3 * 10 + 2 = 110. The first resource has 300000 bytes, the other two
  // one byte each, and the last repeats the type and id of the first.
  Bytes large = FileBytes().Header("large", dmHdrAttrResDB, 3).ResourceEntry("wave", 1, 110)
                    .ResourceEntry("wave", 2, 110 + 300000).ResourceEntry("wave", 1, 110 + 300001).Zeros(2).Get();
  // Multiplying by 7 runs through all 256 byte values before repeating, so data copied from one
  // byte too early or too late does not match.
  for (int i = 0; i < 300002; ++i) large.push_back(static_cast<std::uint8_t>(i * 7));
  // In records.pdb the table and its padding end at 104: app info takes 104 and 105, sort info 106
  // and 107, the first record 108 and 109. The second record is empty, and the third takes the
  // remaining four bytes from 110.
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      // Zero-length and doubled resources are left out; app info stays.
      {"resources.prc", FileBytes()
                            .Header("source", dmHdrAttrResDB | dmHdrAttrBackup, 3, 110)
                            .ResourceEntry("tSTR", 1, 112)
                            .ResourceEntry("tSTR", 2, 112)
                            .ResourceEntry("code", 0, 115)
                            .Zeros(2)
                            .Text("AIabcxyz")
                            .Get()},
      {"records.pdb", FileBytes()
                          .Header("records", 0, 3, 104, 106)
                          .RecordEntry(108, 0x40, 7)
                          .RecordEntry(110, 0x10, 8)
                          .RecordEntry(110, 0, 9)
                          .Zeros(2)
                          .Text("AISIr1r3r3")
                          .Get()},
      {"no-chunks.pdb", FileBytes().Header(std::string(32, 'n'), 0, 0).Zeros(2).Get()},
      {"large.prc", large},
  };
  testsupport::ScratchDir dir;
  for (const auto& place : Places(dir)) {
    for (const auto& c : cases) {
      SCOPED_TRACE(place.string() + " " + c.name);
      // Only the source moves between places; both outputs go to the scratch folder. With a source
      // in /dev/shm the copy therefore crosses file systems.
      PlacedFile source(place, c.file);
      PalmDatabase loaded(source.path(), PalmDatabaseKind::Detect);
      ASSERT_TRUE(loaded.Open(false, false, false)) << loaded.GetLastError();
      ASSERT_TRUE(loaded.SaveCopyAs(dir / "expected"));
      const auto copied = PalmDatabase::CopyFile(source.path(), PalmDatabaseKind::Detect, dir / "copied");
      ASSERT_TRUE(copied) << copied.error().reason;
      // The two files are written one after the other and may carry different seconds, so the date
      // is blanked in both before comparing.
      EXPECT_EQ(WithoutModificationDate(ReadFile(dir / "copied")), WithoutModificationDate(ReadFile(dir / "expected")));
      EXPECT_EQ(ReadFile(source.path()), c.file);
    }
  }
}

TEST(PalmWriterTest, CopyFileTellsWhetherLoadingOrWritingFailed) {
  testsupport::ScratchDir dir;
  WriteFile(dir / "good.pdb", FileBytes().Header("good", 0, 1).RecordEntry(88, 0, 1).Zeros(2).Text("r").Get());
  WriteFile(dir / "past-end.pdb", FileBytes().Header("bad", 0, 1).RecordEntry(500, 0, 1).Zeros(2).Get());
  WriteFile(dir / "old.pdb", ToBytes("old"));
  const struct {
    std::string source;
    std::string destination;
    ExistingFile existing;
    // True when the source could not be read, false when the destination could not be written. The
    // past-end source is 78 + 8 + 2 = 88 bytes long and its entry points to 500, which is the
    // 0x1F4 in the message.
    bool loading;
    std::string reason;
  } cases[] = {
      {dir / "missing.pdb", dir / "copy.pdb", ExistingFile::Replace, true,
       "cannot open file: No such file or directory"},
      {dir / "past-end.pdb", dir / "copy.pdb", ExistingFile::Replace, true,
       "entry 0 starts at 0x1F4, beyond the end of the file (88 bytes)"},
      {dir / "good.pdb", dir / "missing/copy.pdb", ExistingFile::Replace, false,
       "cannot write copy: cannot create file in " + (dir / "missing") + ": No such file or directory"},
      {dir / "good.pdb", dir / "old.pdb", ExistingFile::Keep, false,
       "cannot write copy: " + (dir / "old.pdb") + " already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " to " + c.destination);
    const auto copied = PalmDatabase::CopyFile(c.source, PalmDatabaseKind::Record, c.destination, c.existing);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().loading, c.loading);
    EXPECT_EQ(copied.error().reason, c.reason);
  }
  EXPECT_EQ(ReadFile(dir / "old.pdb"), ToBytes("old"));
  // No copy.pdb and no temporary file may remain after the refused copies, so the list names
  // exactly the three files set up above.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"good.pdb", "old.pdb", "past-end.pdb"}));
}

TEST(PalmWriterTest, SaveChunksWritesTheGivenChunksAndKeepsTheHeldOnes) {
  testsupport::ScratchDir dir;
  PalmDatabase db(dir / "db.prc", PalmDatabaseKind::Resource);
  ASSERT_TRUE(db.Open(false, false, true));
  std::uint16_t id = 5;
  ASSERT_TRUE(db.AddResource("held", id, ToBytes("kept in memory"), false, false));
  const Bytes inMemory = ToBytes("from memory");
  PlacedFile file(dir.path(), ToBytes("0123456789"));
  const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // FromFile takes an offset and a length: 2 and 5 pick "23456" out of the digits, 7 and 3 pick
  // "789". The descriptor stays the caller's and is closed only after SaveChunks has returned.
  const ChunkToWrite chunks[] = {
      {{*FourCharToCode("mem "), 1, 0}, {}, WritePiece::Memory(inMemory)},
      {{*FourCharToCode("file"), 2, 0}, {}, WritePiece::FromFile(fd, 2, 5)},
      {{*FourCharToCode("file"), 3, 0}, {}, WritePiece::FromFile(fd, 7, 3)},
  };
  ASSERT_TRUE(db.SaveChunks(chunks)) << db.GetLastError();
  ::close(fd);
  // The held resource is neither written nor replaced: it is still the one chunk in the table, and
  // the file read back below does not contain it.
  EXPECT_EQ(db.GetChunkTable().size(), 1u);

  PalmDatabase back(dir / "db.prc", PalmDatabaseKind::Detect);
  ASSERT_TRUE(back.Open(false, false, false)) << back.GetLastError();
  EXPECT_EQ(Entries(back), (std::vector<std::string>{"mem  1 [from memory]", "file 2 [23456]", "file 3 [789]"}));
}

TEST(PalmWriterTest, ClosedDatabaseImageIsTheFileAsItIs) {
  testsupport::ScratchDir dir;
  const auto bytes = FileBytes().Header("as is", 0, 0).Zeros(2).Text("tail").Get();
  WriteFile((dir / "asis.pdb"), bytes);
  WriteFile((dir / "empty.pdb"), {});
  PalmDatabase db((dir / "asis.pdb"), PalmDatabaseKind::Record);
  // Open has not been called, so the image is the file's own bytes. That includes "tail", which no
  // entry accounts for, and Save must likewise leave it in place.
  EXPECT_EQ(db.BuildImage(), bytes);
  EXPECT_TRUE(db.Save());
  EXPECT_EQ(ReadFile(dir / "asis.pdb"), bytes);
  PalmDatabase empty((dir / "empty.pdb"), PalmDatabaseKind::Record);
  EXPECT_FALSE(empty.BuildImage());
  EXPECT_EQ(empty.GetLastError(), "file is empty");
}

// A database of about 100 KB, saved over an existing file.
class PalmAtomicSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = FileBytes().Header("old", dmHdrAttrResDB, 0).Zeros(2).Get();
    WriteFile(path_, old_);
    db_ = std::make_unique<PalmDatabase>(path_, PalmDatabaseKind::Resource);
    ASSERT_TRUE(db_->Open(false, false, false));
    std::uint16_t id = 0;
    // The added resource leaves the database modified, so a later Save or Close has something to
    // write. The image comes to 78 + 10 + 2 + 100000 = 100090 bytes, against 80 for the old file.
    ASSERT_TRUE(db_->AddResource("wave", id, Bytes(100000, 0x55), false, false));
  }

  // The two checks catch different faults: the bytes show that the target was not touched, the
  // listing that the temporary was removed. A test that puts other files into the folder cannot
  // use this.
  void ExpectOldFileAlone() {
    EXPECT_EQ(ReadFile(path_), old_);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"db.prc"});  // no partial file left
  }

  // The order of the members matters: path_ is built from dir_, and db_, declared last, is
  // destroyed first, while its folder still exists.
  testsupport::ScratchDir dir_;
  std::string path_ = dir_ / "db.prc";
  Bytes old_;
  std::unique_ptr<PalmDatabase> db_;
};

// Lets a test make writes beyond a size fail with EFBIG, as a full disk would
// fail them part-way.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG instead, so
    // this has to be in place before the limit is lowered.
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    // Starting from the saved values keeps the hard limit as it is. Only the soft limit goes down,
    // which even an unprivileged process may raise again.
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The reverse of the constructor's order: the limit is lifted first, so no write can meet it
    // with the signal's old handling back in force.
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previousHandler_;
};

TEST_F(PalmAtomicSaveTest, WriteFailingPartWayLeavesTheOldFile) {
  {
    // The limit applies to the whole process, so it is held just for the one save. At 4096 bytes
    // it stops the 100090-byte image well after writing has begun.
    FileSizeLimit limit(4096);
    EXPECT_FALSE(db_->Save());
  }
  EXPECT_EQ(db_->GetLastError(), "write failed: File too large");
  ExpectOldFileAlone();

  // The same through a named new file, where unnamed ones are not available.
  const auto image = db_->BuildImage();
  ASSERT_TRUE(image);
  {
    FileSizeLimit limit(4096);
    auto written = WriteFileAtomically(path_, *image, TempFileMethod::Named);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "write failed: File too large");
  }
  ExpectOldFileAlone();

  // The database is still modified, so Close tries again, and reports it.
  EXPECT_TRUE(db_->Close());
  EXPECT_EQ(ReadFile(path_).size(), 100090u);
}

TEST_F(PalmAtomicSaveTest, FolderThatCannotTakeANewFile) {
  // Without the owner's write bit the folder can still be listed and its files read, but no new
  // file can be created in it.
  fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    // Root is not held back by permission bits, so that power is given up for this scope; where
    // that is impossible the test would prove nothing and is skipped.
    testsupport::ScopedPermissionsBind asAnyUser;
    if (!asAnyUser.Binds()) {
      // GTEST_SKIP returns from the test, so the permissions have to be put back first, or the
      // folder could not be emptied afterwards.
      fs::permissions(dir_.path(), fs::perms::owner_all);
      GTEST_SKIP() << "skipped: root cannot give up its power over file permissions here";
    }
    EXPECT_FALSE(db_->Save());
  }
  fs::permissions(dir_.path(), fs::perms::owner_all);
  EXPECT_EQ(db_->GetLastError(), "cannot create file in " + dir_.path().string() + ": Permission denied");
  ExpectOldFileAlone();
}

TEST_F(PalmAtomicSaveTest, PathsThatCannotBeWritten) {
  fs::create_directory(dir_ / "folder.prc");
  // Three ways for a path to be unusable: the target is itself a folder, its parent does not
  // exist, or its parent is a regular file.
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {(dir_ / "folder.prc"), "cannot write " + (dir_ / "folder.prc") + ": Is a directory"},
      {(dir_ / "missing/db.prc"), "cannot create file in " + (dir_ / "missing") + ": No such file or directory"},
      {(dir_ / "db.prc/x.prc"), "cannot create file in " + path_ + ": Not a directory"},
  };
  const auto image = db_->BuildImage();
  ASSERT_TRUE(image);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Both ways of making the temporary have to give the same message, so a caller cannot tell
    // which was used.
    for (auto method : {TempFileMethod::Anonymous, TempFileMethod::Named}) {
      auto written = WriteFileAtomically(c.path, *image, method);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), c.error);
    }
  }
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"db.prc", "folder.prc"}));
  // A temporary made inside the target folder instead of beside it would be found here.
  EXPECT_TRUE(fs::is_empty(dir_ / "folder.prc"));
}

TEST_F(PalmAtomicSaveTest, CloseReportsAFailedWriteAndStillReleases) {
  fs::create_directory(dir_ / "sub");
  const auto path = dir_ / "sub/new.prc";
  PalmDatabase db(path, PalmDatabaseKind::Resource);
  ASSERT_TRUE(db.Open(true, true, false));
  // Open has already created the empty file. Moving its folder away leaves the path leading
  // nowhere, so the write that Close attempts must fail, and the moved file keeps its 0 bytes.
  fs::rename((dir_ / "sub"), (dir_ / "gone"));
  EXPECT_FALSE(db.Close());
  EXPECT_FALSE(db.IsOpen());
  EXPECT_NE(db.GetLastError().find("No such file or directory"), std::string::npos);
  EXPECT_EQ(fs::file_size(dir_ / "gone/new.prc"), 0u);
}

TEST_F(PalmAtomicSaveTest, ReplacementKeepsPermissionsAndLinks) {
  for (auto method : {TempFileMethod::Anonymous, TempFileMethod::Named}) {
    SCOPED_TRACE(static_cast<int>(method));
    // Replacing puts a new file in the old one's place, so the old mode survives only if it is
    // carried over. 0640 is chosen to differ from the usual default of 0644.
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileAtomically(path_, ToBytes("new bytes"), method));
    EXPECT_EQ(ReadFile(path_), ToBytes("new bytes"));
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0640));

    // A file that did not exist takes its mode from the umask: 0666 without the bits of 027 is
    // 0640. The mask belongs to the whole process and is restored before the ASSERT, which could
    // leave the test early.
    const mode_t savedMask = umask(027);
    const auto fresh = dir_ / "fresh.prc";
    auto written = WriteFileAtomically(fresh, ToBytes("x"), method);
    umask(savedMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0640));
    fs::remove(fresh);

    const auto link = dir_ / "link.prc";
    // The link must survive and its target receive the bytes; renaming a new file over the link
    // itself would destroy it and leave db.prc as it was.
    fs::create_symlink("db.prc", link);
    ASSERT_TRUE(WriteFileAtomically(link, ToBytes("through link"), method));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(path_), ToBytes("through link"));
    fs::remove(link);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"db.prc"});
  }
}

TEST_F(PalmAtomicSaveTest, WhatStandsAtThePathDecidesWhetherItIsWritten) {
  const auto fifo = (dir_ / "fifo.prc");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const auto dangling = (dir_ / "dangling.prc");
  fs::create_symlink("target.prc", dangling);
  // 251 + 4 bytes make the longest file name that common Linux file systems take, so a temporary
  // named by adding to the target's name would fail.
  const auto longName = (dir_ / std::string(251, 'n') + ".prc");  // 255 bytes
  // The order counts. The dangling link must first be refused under Keep, since the link itself
  // exists although its target does not; Replace then creates target.prc through it. The long name
  // is new under Keep and already there under Replace.
  const struct {
    std::string path;
    ExistingFile existing;
    std::string error;  // empty: written
  } cases[] = {
      {path_, ExistingFile::Keep, path_ + " already exists"},
      {dangling, ExistingFile::Keep, dangling + " already exists"},
      {fifo, ExistingFile::Replace, "cannot write " + fifo + ": not a regular file (only regular files are replaced)"},
      {dangling, ExistingFile::Replace, ""},
      {longName, ExistingFile::Keep, ""},
      {longName, ExistingFile::Replace, ""},
  };
  for (auto method : {TempFileMethod::Anonymous, TempFileMethod::Named}) {
    for (const auto& c : cases) {
      // The last 12 characters, the length of "dangling.prc", identify a case without printing the
      // 255-byte name.
      SCOPED_TRACE(c.path.substr(c.path.size() - 12) + (method == TempFileMethod::Named ? " named" : ""));
      auto written = WriteFileAtomically(c.path, ToBytes("new"), method, c.existing);
      if (c.error.empty()) {
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(ReadFile(c.path), ToBytes("new"));
      } else {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.error);
      }
    }
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(ReadFile((dir_ / "target.prc")), ToBytes("new"));
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(ReadFile(path_), old_);
    // Removing both files restores the starting state for the second method: the link dangles
    // again, and Keep finds nothing at the long name.
    fs::remove((dir_ / "target.prc"));
    fs::remove(longName);
  }
  EXPECT_EQ(dir_.Entries().size(), 3u) << "db.prc, the FIFO and the link, and no temporary";
}

TEST_F(PalmAtomicSaveTest, PiecesFromFilesAreCopiedWithinAndBetweenFileSystems) {
  Bytes content;
  // i * 13 alone would repeat every 256 bytes. Adding i / 256 shifts each block by one, so data
  // taken from a whole block too early or too late is noticed as well.
  for (int i = 0; i < 3000000; ++i) content.push_back(static_cast<std::uint8_t>(i * 13 + i / 256));
  const Bytes head = ToBytes("head"), middle = ToBytes("middle");
  // The sources get a folder of their own, so the listing of the target's folder at the end shows
  // only what the writes left behind.
  testsupport::ScratchDir sources;
  for (const auto& place : Places(sources)) {
    PlacedFile source(place, content);
    // One descriptor serves both methods, so the second write has to go by the offsets in the
    // pieces and not by where the first stopped reading.
    const int fd = ::open(source.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Pieces that follow one another in the file, one that goes back, memory
    // between them, and one larger than the copy buffer.
    const WritePiece pieces[] = {
        WritePiece::Memory(head),          WritePiece::FromFile(fd, 10, 5), WritePiece::FromFile(fd, 15, 20),
        WritePiece::FromFile(fd, 0, 3),    WritePiece::Memory(middle),      WritePiece::FromFile(fd, 100, 2999900),
        WritePiece::FromFile(fd, 2999999, 1),
    };
    Bytes expected = head;
    // The two adjoining pieces, 10 to 14 and 15 to 34, make one run of 25 bytes. The long piece
    // runs from 100 to the very end, and the last piece repeats the final byte.
    expected.insert(expected.end(), content.begin() + 10, content.begin() + 35);
    expected.insert(expected.end(), content.begin(), content.begin() + 3);
    expected.insert(expected.end(), middle.begin(), middle.end());
    expected.insert(expected.end(), content.begin() + 100, content.end());
    expected.push_back(content.back());
    for (auto method : {TempFileMethod::Anonymous, TempFileMethod::Named}) {
      SCOPED_TRACE(place.string() + (method == TempFileMethod::Named ? " named" : ""));
      auto written = WriteFileAtomically(path_, pieces, method);
      ASSERT_TRUE(written) << written.error();
      // Compared inside EXPECT_TRUE so that a mismatch does not print millions of bytes.
      EXPECT_TRUE(ReadFile(path_) == expected);
    }
    ::close(fd);
  }
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"db.prc"});
}

TEST_F(PalmAtomicSaveTest, APieceThatRunsPastTheEndOfItsFileLeavesTheOldFile) {
  testsupport::ScratchDir sources;
  for (const auto& place : Places(sources)) {
    PlacedFile source(place, Bytes(5000, 0x11));
    const int fd = ::open(source.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const Bytes front = ToBytes("front");
    // 4000 + 1001 asks for one byte more than the 5000 there are. The piece from memory comes
    // first, so the write has output to discard when the shortage is found.
    const WritePiece pieces[] = {WritePiece::Memory(front), WritePiece::FromFile(fd, 4000, 1001)};
    for (auto method : {TempFileMethod::Anonymous, TempFileMethod::Named}) {
      SCOPED_TRACE(place.string() + (method == TempFileMethod::Named ? " named" : ""));
      auto written = WriteFileAtomically(path_, pieces, method);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), "file became shorter while it was read");
      ExpectOldFileAlone();
    }
    ::close(fd);
  }
}

}  // namespace
}  // namespace palmdb::test
