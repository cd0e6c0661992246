// Byte layouts of databases the library writes, checked against files spelled
// out field by field.
#include <gtest/gtest.h>

#include "test_support.h"

namespace palmdb::test {
namespace {

constexpr PalmTime kCreated = 3786825600u;   // 2024-01-01
constexpr PalmTime kModified = 3786912000u;  // a day later

// A header as a new database of the library has it, with the dates above.
FileBytes NewHeader(std::uint16_t attributes, std::uint16_t entries, std::uint32_t uniqueIdSeed = 0) {
  FileBytes file;
  file.Text("Untitled Palm File").Zeros(14);
  file.U16(attributes).U16(1).U32(kCreated).U32(kModified).U32(0).U32(0);
  file.U32(0).U32(0).Text("????").Text("????").U32(uniqueIdSeed).U32(0).U16(entries);
  return file;
}

class PalmLayoutTest : public ::testing::Test {
 protected:
  // A new database whose dates are fixed, so that its image is known.
  PalmDatabase& NewDatabase(PalmDatabaseKind kind, const char* name) {
    db_ = std::make_unique<PalmDatabase>((dir_ / name), kind);
    EXPECT_TRUE(db_->Open(true, true, false));
    db_->SetCreationDate(kCreated);
    db_->SetModificationDate(kModified);
    return *db_;
  }

  testsupport::ScratchDir dir_;
  std::unique_ptr<PalmDatabase> db_;
};

TEST_F(PalmLayoutTest, EmptyResourceDatabaseIsEightyBytesOnDisk) {
  auto& db = NewDatabase(PalmDatabaseKind::Resource, "empty.prc");
  EXPECT_TRUE(db.Close());
  EXPECT_EQ(ReadFile(dir_ / "empty.prc"), NewHeader(0x0001, 0).Zeros(2).Get());
}

TEST_F(PalmLayoutTest, OneResourceFollowsEntryAndPlaceholder) {
  auto& db = NewDatabase(PalmDatabaseKind::Resource, "one.prc");
  std::uint16_t id = 7;
  ASSERT_TRUE(db.AddResource("tSTR", id, ToBytes("abc"), false, false));
  const auto expected = NewHeader(0x0001, 1).ResourceEntry("tSTR", 7, 90).Zeros(2).Text("abc").Get();
  ASSERT_EQ(expected.size(), 93u);
  EXPECT_EQ(db.BuildImage(), expected);
  EXPECT_TRUE(db.Close());
  EXPECT_EQ(ReadFile(dir_ / "one.prc"), expected);
}

TEST_F(PalmLayoutTest, RecordsOfFiveAndZeroBytes) {
  auto& db = NewDatabase(PalmDatabaseKind::Record, "two.pdb");
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  ASSERT_TRUE(db.AddRecordWithNewId(first, ToBytes("hello"), dmRecAttrDirty, 0xFFFF, true));
  ASSERT_TRUE(db.AddRecordWithNewId(second, {}, 0, 0xFFFF, true));
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  const auto expected = NewHeader(0x0000, 2, 2)
                            .RecordEntry(96, dmRecAttrDirty, 1)
                            .RecordEntry(101, 0, 2)
                            .Zeros(2)
                            .Text("hello")
                            .Get();
  ASSERT_EQ(expected.size(), 101u);
  EXPECT_EQ(db.BuildImage(), expected);

  PalmDatabase reread((dir_ / "image.pdb"), PalmDatabaseKind::Record);
  ASSERT_TRUE(reread.OpenImage(expected));
  ASSERT_EQ(reread.GetChunkCount(), 2);
  EXPECT_EQ(reread.GetChunkTable()[1].length(), 0u);
  EXPECT_FALSE(reread.GetRecordAt(1));  // a record without bytes is not handed out
  EXPECT_EQ(reread.GetRecordAt(0)->data, ToBytes("hello"));
}

TEST_F(PalmLayoutTest, BlocksAndChunksArePlacedInOrder) {
  auto& db = NewDatabase(PalmDatabaseKind::Record, "blocks.pdb");
  db.SetAppInfo(ToBytes("APP"));
  db.SetSortInfo(ToBytes("SO"));
  db.SetUniqueIdSeed(0x1234);
  ASSERT_TRUE(db.AddRecord(0xABCDEF, ToBytes("r1"), 0, 0xFFFF, true));
  // 78 header + 8 entry + 2 placeholder: app info at 88, sort info at 91, record at 93.
  auto expected = NewHeader(0x0000, 1, 0x1234).RecordEntry(93, 0, 0xABCDEF).Zeros(2).Text("APPSOr1").Get();
  expected[52 + 3] = 88;
  expected[56 + 3] = 91;
  EXPECT_EQ(db.BuildImage(), expected);
}

}  // namespace
}  // namespace palmdb::test
