// The database object: opening and closing, header accessors, and the
// resource and record operations with the edge cases that decide their order
// and ids.
#include <gtest/gtest.h>

#include <utility>

#include "test_support.h"

namespace palmdb::test {
namespace {

// An open scratch database of a kind, never written unless a test saves it.
std::unique_ptr<PalmDatabase> OpenScratch(PalmDatabaseKind kind) {
  auto db = std::make_unique<PalmDatabase>("scratch.db", kind);
  // The ASSERT macros return without a value, so a helper that returns the database has to use
  // EXPECT.
  EXPECT_TRUE(db->Open(false, false, true));
  return db;
}

// Gives type, id and data of each resource in table order, such as "tSTR/65/A", so that a test can
// compare slots and contents at once.
std::vector<std::string> ResourceOrder(const PalmDatabase& db) {
  std::vector<std::string> order;
  for (const auto& chunk : db.GetChunkTable()) {
    order.push_back(CodeToFourChar(chunk.resourceEntry.type) + "/" + std::to_string(chunk.resourceEntry.id) + "/" +
                    std::string(chunk.data.begin(), chunk.data.end()));
  }
  return order;
}

// Only the data is listed, which is enough because the placement test gives its records different
// texts.
std::vector<std::string> RecordOrder(const PalmDatabase& db) {
  std::vector<std::string> order;
  for (const auto& chunk : db.GetChunkTable()) order.emplace_back(chunk.data.begin(), chunk.data.end());
  return order;
}

// The three flags of Open are create, truncate and scratch. The blocks matter: they decide when a
// database object is destroyed, and the file size checked after each one shows what reached the
// disk.
TEST(PalmObjectTest, OpenModesAndWhatCloseWrites) {
  testsupport::ScratchDir dir;
  const auto path = dir / "db.prc";
  {
    PalmDatabase db(path, PalmDatabaseKind::Resource);
    EXPECT_FALSE(db.Open(false, false, false));  // missing file, no create
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(db.Open(true, false, false));  // created empty: a new database
    EXPECT_TRUE(std::filesystem::exists(path));
    // A second Open on an open object fails and leaves a reason, so the object must be closed in
    // between.
    EXPECT_FALSE(db.Open(true, false, false));
    EXPECT_EQ(db.GetLastError(), "database is already open");
    // Destroyed without Close: nothing is written.
  }
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  {
    PalmDatabase db(path, PalmDatabaseKind::Resource);
    ASSERT_TRUE(db.Open(false, false, true));  // scratch: the file is not read
    // Closing a scratch database succeeds but leaves the file as it was.
    EXPECT_TRUE(db.Close());
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    ASSERT_TRUE(db.Open(false, false, true));
    ASSERT_TRUE(db.SetName("scratch"));
    EXPECT_TRUE(db.Save());  // an explicit Save still writes
    EXPECT_TRUE(db.Close());
  }
  // A database without chunks takes 80 bytes: a 78-byte header and a 2-byte placeholder.
  EXPECT_EQ(std::filesystem::file_size(path), 80u);
  {
    PalmDatabase db(path, PalmDatabaseKind::Resource);
    ASSERT_TRUE(db.Open(true, false, false));  // loads the existing file
    EXPECT_EQ(db.GetName(), "scratch");
    // Needed before the next Open, and it leaves the file alone.
    db.CloseWithoutSaving();
    ASSERT_TRUE(db.Open(true, true, false));  // truncate: emptied, a new database
    EXPECT_EQ(db.GetName(), "Untitled Palm File");
    // The file is emptied by Open itself, not later by a save, so dropping the changes afterwards
    // does not bring the old contents back.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    db.CloseWithoutSaving();
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
  }
}

TEST(PalmObjectTest, ClosedDatabaseAnswersNothing) {
  PalmDatabase db("closed.pdb", PalmDatabaseKind::Record);
  ASSERT_TRUE(db.Open(false, false, true));
  // A version other than zero is set first, so that the 0 read after Close shows the header is no
  // longer answered from.
  db.SetVersion(9);
  db.Close();
  EXPECT_EQ(db.GetName(), std::nullopt);
  EXPECT_EQ(db.GetVersion(), 0);
  EXPECT_EQ(db.GetCreationDate(), 0u);
  EXPECT_EQ(db.GetTypeText(), std::nullopt);
  EXPECT_EQ(db.GetChunkCount(), 0);
  EXPECT_FALSE(db.SetName("x"));
  EXPECT_FALSE(db.SetType("ABCD"));
  std::uint16_t id = 0;
  EXPECT_FALSE(db.AddResource("ABCD", id, {}, false, false));
  EXPECT_FALSE(db.AddRecord(1, ToBytes("r"), 0, 0xFFFF, true));
  // Kind and path belong to the object and not to its contents, so they outlast Close.
  EXPECT_EQ(db.GetKind(), PalmDatabaseKind::Record);
  EXPECT_EQ(db.GetPath(), "closed.pdb");

  PalmDatabase pathless("", PalmDatabaseKind::Record);
  EXPECT_EQ(pathless.GetKind(), PalmDatabaseKind::Unknown);
  EXPECT_FALSE(pathless.Open(false, false, true));
}

TEST(PalmObjectTest, HeaderTextsAndFourCharacterCodes) {
  auto scratch = OpenScratch(PalmDatabaseKind::Resource);
  auto& db = *scratch;
  // The name field has 32 bytes including a zero at the end, so 31 characters are the most. A name
  // that is too long is refused whole, not cut, and the old one stays.
  EXPECT_FALSE(db.SetName(std::string(32, 'n')));
  EXPECT_EQ(db.GetName(), "Untitled Palm File");
  EXPECT_TRUE(db.SetName(std::string(31, 'n')));
  EXPECT_EQ(db.GetName(), std::string(31, 'n'));

  EXPECT_EQ(FourCharToCode("SNDSx"), 0x534E4453u);  // the first four count
  EXPECT_EQ(FourCharToCode("SND"), std::nullopt);
  EXPECT_EQ(CodeToFourChar(0x534E4453u), "SNDS");
  EXPECT_TRUE(db.SetType("SNDS"));
  EXPECT_FALSE(db.SetType("abc"));
  EXPECT_FALSE(db.SetCreator(""));
  EXPECT_EQ(db.GetTypeText(), "SNDS");
  EXPECT_EQ(db.GetCreatorText(), "????");
  EXPECT_TRUE(db.IsType("SNDS"));
  EXPECT_FALSE(db.IsType("snds"));
  std::uint16_t id = 1;
  // Replacing is allowed here, yet a type of three letters is refused before anything is added, as
  // the count below shows.
  EXPECT_FALSE(db.AddResource("wav", id, ToBytes("x"), true, false));
  EXPECT_FALSE(db.HasResource("wa", 1));
  EXPECT_EQ(db.GetChunkCount(), 0);

  // Cleared first, because a new resource database starts with its resource bit set and the
  // comparison below is exact.
  db.SetAttributes(0);
  db.SetHidden(true);
  db.SetBackup(true);
  EXPECT_EQ(db.GetAttributes(), dmHdrAttrHidden | dmHdrAttrBackup);
  EXPECT_TRUE(db.HasAttributeBits(dmHdrAttrHidden | dmHdrAttrBackup));
  // Every bit asked for must be set: hidden is, read-only is not, so the answer is no.
  EXPECT_FALSE(db.HasAttributeBits(dmHdrAttrHidden | dmHdrAttrReadOnly));
  db.SetResDB(false);
  db.SetHidden(false);
  EXPECT_EQ(db.GetAttributes(), dmHdrAttrBackup);
  EXPECT_EQ(db.GetKind(), PalmDatabaseKind::Resource);  // the bit does not change the kind
}

TEST(PalmObjectTest, FreeHelpers) {
  // The id is stored in three bytes with the highest first; the top byte 0x12 does not fit and is
  // dropped.
  EXPECT_EQ(PackUniqueId(0x12345678), (std::array<std::uint8_t, 3>{0x34, 0x56, 0x78}));
  EXPECT_EQ(UnpackUniqueId({0xAB, 0xCD, 0xEF}), 0xABCDEFu);
  EXPECT_EQ(PalmTimeToUnix(UnixToPalmTime(1234)), 1234u);
  EXPECT_EQ(UnixToPalmTime(0), 2082844800u);

  // The results are exactly -1, 0 or 1, and a text that is the start of the other sorts first. The
  // byte 0xE9 sorts before 'a', as it does when bytes are compared as signed numbers, -23 against
  // 97.
  const struct {
    const char* a;
    const char* b;
    int result;
  } comparisons[] = {{".PRC", ".prc", 0}, {".pdb", ".prc", -1}, {".prc", ".pdb", 1}, {"ab", "abc", -1},
                     {"abc", "ab", 1},    {"", "", 0},          {"\xE9", "a", -1}};
  for (const auto& c : comparisons) EXPECT_EQ(CompareNoCase(c.a, c.b), c.result) << c.a << " " << c.b;

  PalmDatabaseHeader header;
  header.attributes = 0x0102;
  header.uniqueIdSeed = 0x01020304;
  header.numberOfEntries = 0x0A0B;
  // Each wide field has its bytes reversed in place, so 0x0102 becomes 0x0201.
  SwapHeader(header);
  EXPECT_EQ(header.attributes, 0x0201);
  EXPECT_EQ(header.uniqueIdSeed, 0x04030201u);
  EXPECT_EQ(header.numberOfEntries, 0x0B0A);
}

// The entry swaps turn each wide field end for end, and only those: the
// record entry's attribute and unique id are bytes, already in file order.
TEST(PalmObjectTest, EntrySwapsReverseEachWideField) {
  PalmResourceEntry resource{0x11223344, 0x5566, 0x778899AA};
  SwapResourceEntry(resource);
  EXPECT_EQ(resource.type, 0x44332211u);
  EXPECT_EQ(resource.id, 0x6655);
  EXPECT_EQ(resource.localOffset, 0xAA998877u);
  // Swapping twice gives back the first value, so one function serves both reading and writing.
  SwapResourceEntry(resource);
  EXPECT_EQ(resource.type, 0x11223344u);
  EXPECT_EQ(resource.id, 0x5566);
  EXPECT_EQ(resource.localOffset, 0x778899AAu);

  PalmRecordEntry record{0x01020304, 0xC5, {0xAB, 0xCD, 0xEF}};
  SwapRecordEntry(record);
  EXPECT_EQ(record.localOffset, 0x04030201u);
  EXPECT_EQ(record.attributes, 0xC5);
  EXPECT_EQ(record.uniqueId, (std::array<std::uint8_t, 3>{0xAB, 0xCD, 0xEF}));
  SwapRecordEntry(record);
  EXPECT_EQ(record.localOffset, 0x01020304u);
}

TEST(PalmObjectTest, ReplacingAResourceMovesTheLastIntoItsSlot) {
  auto scratch = OpenScratch(PalmDatabaseKind::Resource);
  auto& db = *scratch;
  for (const char* name : {"A", "B", "C"}) {
    // The letter itself is the id, so 'A' appears as 65 in the order strings.
    std::uint16_t id = static_cast<std::uint16_t>(name[0]);
    ASSERT_TRUE(db.AddResource("tSTR", id, ToBytes(name), true, false));
  }
  std::uint16_t b = 'B';
  // Replacing is a removal and an append. B leaves slot 1, the last resource C moves into it, and
  // B2 goes to the end, giving A, C, B2.
  ASSERT_TRUE(db.AddResource("tSTR", b, ToBytes("B2"), true, false));
  EXPECT_EQ(ResourceOrder(db), (std::vector<std::string>{"tSTR/65/A", "tSTR/67/C", "tSTR/66/B2"}));
  EXPECT_FALSE(db.AddResource("tSTR", b, ToBytes("B3"), false, false));  // neither replace nor renumber

  // Slot 0 is filled with the last resource, B2, while C stays in slot 1. An index held from
  // before a removal can therefore point to another resource.
  ASSERT_TRUE(db.RemoveResource("tSTR", 'A'));
  EXPECT_EQ(ResourceOrder(db), (std::vector<std::string>{"tSTR/66/B2", "tSTR/67/C"}));
  EXPECT_FALSE(db.RemoveResource("tSTR", 'A'));
  // Two resources are left, so index 2 is the first one out of range.
  EXPECT_FALSE(db.RemoveResourceAt(2));
  ASSERT_TRUE(db.SetResource("tSTR", 'C', ToBytes("C2")));
  auto found = db.FindResource("tSTR", 'C');
  ASSERT_TRUE(found);
  EXPECT_EQ(found->data, ToBytes("C2"));
  // C was in the last slot, so removing and appending it leads back to index 1.
  EXPECT_EQ(found->index, 1u);
  auto at = db.GetResourceAt(0);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->type, "tSTR");
  EXPECT_EQ(at->id, 'B');
}

TEST(PalmObjectTest, RenumberTakesTheLowestFreeIdOfTheType) {
  auto scratch = OpenScratch(PalmDatabaseKind::Resource);
  auto& db = *scratch;
  for (std::uint16_t wanted : {0, 1, 5}) {
    std::uint16_t id = wanted;
    ASSERT_TRUE(db.AddResource("code", id, ToBytes("x"), false, false));
  }
  // The id 2 is taken under "data" but must still be given out for "code".
  std::uint16_t other = 2;
  ASSERT_TRUE(db.AddResource("data", other, ToBytes("x"), false, false));  // another type does not count

  // The steps build on each other, as each one uses up the id it is given. After the third, 0 to 5
  // are all taken, so the fourth gets 6.
  const struct {
    const char* step;
    std::uint16_t asked;
    std::uint16_t given;
  } steps[] = {{"0 and 1 taken", 0, 2}, {"0 to 2 taken", 1, 3}, {"5 taken, 4 free", 5, 4}, {"then above 5", 0, 6}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    std::uint16_t id = s.asked;
    // The id goes in as the number asked for and comes back as the one given.
    ASSERT_TRUE(db.AddResource("code", id, ToBytes("r"), false, true));
    EXPECT_EQ(id, s.given);
  }
  ASSERT_TRUE(db.RemoveResource("code", 1));
  std::uint16_t id = 3;
  ASSERT_TRUE(db.AddResource("code", id, ToBytes("r"), false, true));
  EXPECT_EQ(id, 1);  // the freed id is found again
  std::uint16_t unused = 40;
  // Renumbering starts only on a clash: 40 is free and kept, although 7 is free and lower.
  ASSERT_TRUE(db.AddResource("code", unused, ToBytes("r"), false, true));
  EXPECT_EQ(unused, 40);  // a free id is kept as asked
}

TEST(PalmObjectTest, DatabaseHoldsAtMost65535Chunks) {
  auto scratch = OpenScratch(PalmDatabaseKind::Resource);
  auto& db = *scratch;
  // Fills the table with the ids 0 to 65534. The header's entry count has 16 bits, so 65535 is the
  // most it can state.
  for (std::uint32_t i = 0; i < kMaxChunks; ++i) {
    std::uint16_t id = static_cast<std::uint16_t>(i);
    ASSERT_TRUE(db.AddResource("tbmp", id, {}, false, false));
  }
  EXPECT_EQ(db.GetChunkCount(), 65535);
  std::uint16_t id = 0;
  // A full table turns this down even though the resource exists and may be replaced. AddRecord
  // differs: with insert off it overwrites the slot and needs no room.
  EXPECT_FALSE(db.AddResource("tbmp", id, ToBytes("x"), true, false));
  EXPECT_FALSE(db.AddResource("more", id, ToBytes("x"), false, false));
  EXPECT_FALSE(db.AddRecord(1, ToBytes("x"), 0, 0xFFFF, true));
  EXPECT_TRUE(db.AddRecord(1, ToBytes("x"), 0, 0, false));  // replacing adds nothing
  EXPECT_TRUE(db.HasResource("tbmp", 65534));
  // A table that is too large is refused as a whole, and the one in place stays.
  EXPECT_FALSE(db.SetChunkTable(std::vector<PalmChunk>(kMaxChunks + 1)));
  EXPECT_EQ(db.GetChunkCount(), 65535);
}

TEST(PalmObjectTest, RecordPlacement) {
  auto scratch = OpenScratch(PalmDatabaseKind::Record);
  auto& db = *scratch;
  ASSERT_TRUE(db.AddRecord(1, ToBytes("A"), 0, 0xFFFF, false));  // 0xFFFF appends whatever insert says
  ASSERT_TRUE(db.AddRecord(3, ToBytes("C"), 0, 9, true));        // beyond the count: appended
  // Inserting at 1 moves C up to slot 2, so record order is kept.
  ASSERT_TRUE(db.AddRecord(2, ToBytes("B"), 0, 1, true));
  EXPECT_EQ(RecordOrder(db), (std::vector<std::string>{"A", "B", "C"}));

  // Replacing needs an existing record: at or beyond the count nothing changes.
  EXPECT_FALSE(db.AddRecord(4, ToBytes("D"), 0, 3, false));
  // The index 70000 does not fit in 16 bits and is refused even for an insert, unlike the 9 above.
  // Cut to 16 bits it would be 4464 and would append.
  EXPECT_FALSE(db.AddRecord(4, ToBytes("D"), 0, 70000, true));
  EXPECT_FALSE(db.HasUniqueId(4));
  ASSERT_TRUE(db.AddRecord(5, ToBytes("b"), dmRecAttrSecret, 1, false));
  // Replacing slot 1 takes its old id 2 out of the lookup along with the record.
  EXPECT_FALSE(db.HasUniqueId(2));
  EXPECT_EQ(RecordOrder(db), (std::vector<std::string>{"A", "b", "C"}));

  // Takes a unique id, not an index: after id 1 in slot 0 comes slot 1, which now holds id 5.
  auto next = db.GetNextRecord(1);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->uniqueId, 5u);
  EXPECT_EQ(next->attributes, dmRecAttrSecret);
  EXPECT_EQ(db.GetNextRecord(next->uniqueId)->data, ToBytes("C"));
  EXPECT_FALSE(db.GetNextRecord(3));  // the last record has no next
  EXPECT_EQ(db.GetFirstRecord()->uniqueId, 1u);

  // Records close the gap in order, unlike resources, where the last one would fill it and give C,
  // b.
  ASSERT_TRUE(db.RemoveRecordAt(0));
  EXPECT_EQ(RecordOrder(db), (std::vector<std::string>{"b", "C"}));
  EXPECT_FALSE(db.RemoveRecordAt(2));
  EXPECT_FALSE(db.HasUniqueId(1));
}

TEST(PalmObjectTest, NewUniqueIdsAre24BitsAndNeverRepeat) {
  auto scratch = OpenScratch(PalmDatabaseKind::Record);
  auto& db = *scratch;
  // The rows share one database and must stay in this order, since later results depend on the ids
  // taken before. For 0xFFFFFFFF the low 24 bits plus one wrap to 0, which is not given out, 1 and
  // 2 are in use, and 3 is free.
  const struct {
    const char* what;
    std::uint32_t seed;
    std::uint32_t expected;
  } cases[] = {
      {"new database", 0, 1},
      {"next", 1, 2},
      {"wraps from the full 32-bit seed", 0xFFFFFFFF, 3},  // 1 and 2 are taken
      {"wraps from the top of 24 bits", 0xFFFFFE, 0xFFFFFF},
      {"then skips every id in use", 0xFFFFFF, 4},
      {"high byte of a loaded seed is dropped", 0x904C0000, 0x4C0001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db.SetUniqueIdSeed(c.seed);
    std::uint32_t id = 0;
    ASSERT_TRUE(db.AddRecordWithNewId(id, ToBytes("r"), 0, 0xFFFF, true));
    EXPECT_EQ(id, c.expected);
    // The seed becomes the id just given, so the next search starts behind it.
    EXPECT_EQ(db.GetUniqueIdSeed(), c.expected);
  }
  EXPECT_TRUE(db.HasUniqueId(0x1000001));  // compared in 24 bits
  EXPECT_FALSE(db.HasUniqueId(0x1000005));

  // A failed add uses up no id.
  db.SetUniqueIdSeed(10);
  std::uint32_t id = 0;
  // Replacing at index 50 fails because there are far fewer records, and the seed must stay at 10.
  EXPECT_FALSE(db.AddRecordWithNewId(id, ToBytes("r"), 0, 50, false));
  EXPECT_EQ(db.GetUniqueIdSeed(), 10u);
}

TEST(PalmObjectTest, LookupsFollowRawChangesToTheChunkTable) {
  auto scratch = OpenScratch(PalmDatabaseKind::Resource);
  auto& db = *scratch;
  for (std::uint16_t i = 0; i < 3; ++i) {
    std::uint16_t id = i;
    ASSERT_TRUE(db.AddResource("tSTR", id, ToBytes("x"), false, false));
  }
  ASSERT_TRUE(db.HasResource("tSTR", 2));
  // The table is handed out for writing, so an id can change without any call to the database.
  // Lookups must notice this and find the resource under its new id only.
  db.GetChunkTable()[2].resourceEntry.id = 9;
  EXPECT_FALSE(db.HasResource("tSTR", 2));
  EXPECT_TRUE(db.HasResource("tSTR", 9));

  // A table from a file may hold one type and id twice, the first without bytes.
  std::vector<PalmChunk> table(3);
  for (auto& chunk : table) chunk.resourceEntry = {*FourCharToCode("pref"), 1, 0};
  table[1].data = ToBytes("second");
  // The table is now "pref" 1 without data, "pref" 1 with "second", and "pref" 2 without data.
  table[2].resourceEntry.id = 2;
  ASSERT_TRUE(db.SetChunkTable(std::move(table)));
  // The old table is gone as a whole, including its lookups.
  EXPECT_FALSE(db.HasResource("tSTR", 0));
  auto found = db.FindResource("pref", 1);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->index, 1u);  // the first one with bytes
  ASSERT_TRUE(db.RemoveResource("pref", 1));  // removes the first, moving the last into slot 0
  // Slot 0 now holds "pref" 2, and the copy with data has stayed in slot 1.
  EXPECT_EQ(db.FindResource("pref", 1)->index, 1u);
  EXPECT_EQ(db.GetChunkTable()[0].resourceEntry.id, 2);
  std::uint16_t id = 1;
  ASSERT_TRUE(db.AddResource("pref", id, ToBytes("n"), false, true));
  // The id 1 is still taken by the second copy, so the lowest free id, 0, is given.
  EXPECT_EQ(id, 0);
}

TEST(PalmObjectTest, ManyResourcesStayFindableThroughRemovals) {
  auto scratch = OpenScratch(PalmDatabaseKind::Resource);
  auto& db = *scratch;
  constexpr std::uint16_t kIds = 3000;
  for (std::uint16_t i = 0; i < kIds; ++i) {
    // The two types alternate in the table with the same ids, so a lookup that mixed up types or
    // missed a move would find the wrong entry.
    for (const char* type : {"tbmp", "code"}) {
      std::uint16_t id = i;
      ASSERT_TRUE(db.AddResource(type, id, ToBytes(type), false, false));
    }
  }
  // Each removal moves the last resource into the freed slot.
  for (std::uint16_t i = 0; i < kIds; i += 3) ASSERT_TRUE(db.RemoveResource("tbmp", i));
  for (std::uint16_t i = 0; i < kIds; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(db.HasResource("tbmp", i), i % 3 != 0);
    const auto found = db.FindResource("code", i);
    ASSERT_TRUE(found);
    // The entry behind the returned index is checked too, since a stale index could point to a
    // resource that was moved there. std::as_const picks the read-only table, so the check hands
    // out no writable one between lookups.
    const auto& entry = std::as_const(db).GetChunkTable()[found->index].resourceEntry;
    ASSERT_EQ(CodeToFourChar(entry.type) + std::to_string(entry.id), "code" + std::to_string(i));
  }
  // 6000 resources were added and every third "tbmp" removed, 1000 in all, which leaves 5000.
  EXPECT_EQ(db.GetChunkCount(), 2 * kIds - kIds / 3);
}

TEST(PalmObjectTest, FailedRemovalLeavesALoadedDatabaseUnwritten) {
  testsupport::ScratchDir dir;
  const auto path = dir / "clean.prc";
  // The data begins at 90: 78 bytes of header, one 10-byte entry and the 2-byte placeholder.
  const auto bytes = FileBytes().Header("clean", dmHdrAttrResDB, 1).ResourceEntry("tSTR", 1, 90).Zeros(2).Text("abc").Get();
  WriteFile(path, bytes);
  PalmDatabase db(path, PalmDatabaseKind::Detect);
  ASSERT_TRUE(db.Open(false, false, false));
  // There is no resource 2, and an attempt that changes nothing must not mark the database as
  // changed.
  EXPECT_FALSE(db.RemoveResource("tSTR", 2));
  EXPECT_TRUE(db.Close());
  EXPECT_EQ(ReadFile(path), bytes);  // not rewritten: the modification date would differ

  ASSERT_TRUE(db.Open(false, false, false));
  ASSERT_TRUE(db.RemoveResource("tSTR", 1));
  EXPECT_TRUE(db.Close());
  // A removal that works does cause a write: the entry and its three bytes are gone, leaving
  // header and placeholder.
  EXPECT_EQ(ReadFile(path).size(), 80u);
}

}  // namespace
TEST(PalmObjectTest, AFullRecordDatabaseLoadsSavesAndLists) {
  testsupport::ScratchDir dir;
  const std::string path = dir / "full.pdb";
  {
    PalmDatabase db(path, PalmDatabaseKind::Record);
    ASSERT_TRUE(db.Open(true, true, false));
    std::uint32_t id = 0;
    for (std::uint32_t i = 0; i < kMaxChunks; ++i) {
      // Each record holds its own index, high byte first, so after loading the last one, 65534,
      // must read FF FE.
      const std::uint8_t body[2] = {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
      ASSERT_TRUE(db.AddRecordWithNewId(id, body, 0, 0xFFFF, true));
    }
    // The table is full and the new id cannot be placed, so the call has to fail without
    // disturbing the 65535 records saved next.
    EXPECT_FALSE(db.AddRecordWithNewId(id, ToBytes("x"), 0, 0xFFFF, true)) << "a 65536th record";
    ASSERT_TRUE(db.Close());
  }
  PalmDatabase db(path, PalmDatabaseKind::Detect);
  ASSERT_TRUE(db.Open(false, false, false)) << db.GetLastError();
  EXPECT_EQ(db.GetChunkCount(), 65535);
  EXPECT_EQ(db.GetRecordAt(65534)->data, (std::vector<std::uint8_t>{0xFF, 0xFE}));
  EXPECT_FALSE(db.AddRecord(70000, ToBytes("x"), 0, 0xFFFF, true));
  // Writes the loaded table back at its full size, so the save is tested on a database that came
  // from a file as well.
  EXPECT_TRUE(db.Save());

  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  db.Dump(sink, true, true);
  // The position in the temporary file is the number of bytes written, so the listing need not be
  // held in memory.
  const long listed = std::ftell(sink);
  std::fclose(sink);
  // With two bytes of data and no attribute names a record's five lines take at least 75
  // characters, so 60 for each is a bound that a listing cut short would miss.
  EXPECT_GT(listed, 65535L * 60);  // every record has its lines
}

}  // namespace palmdb::test
