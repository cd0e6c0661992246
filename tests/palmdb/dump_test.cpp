// The text listing, compared whole, and its helpers for bytes and dates.
// The tests run with TZ=UTC and LC_ALL=C.
#include <gtest/gtest.h>

#include "test_support.h"

namespace palmdb::test {
namespace {

// Palm dates count seconds from 1904, and 1970 begins at 2082844800; one day of 86400 seconds more
// gives this value.
constexpr PalmTime kSecondDay1970 = 2082931200u;  // 1970-01-02 00:00:00

TEST(PalmDumpTest, NewResourceDatabase) {
  // The path is only printed here: the scratch open below neither reads nor creates the file.
  PalmDatabase db("new.prc", PalmDatabaseKind::Resource);
  EXPECT_EQ(DumpText(db, true, true), "");  // closed: nothing at all
  ASSERT_TRUE(db.Open(false, false, true));
  db.SetCreationDate(kSecondDay1970);
  // Dates are set by hand because the whole text is compared.
  db.SetModificationDate(1);
  // The listing of chunks was asked for, but with no chunks there is no "dumping resources"
  // heading. The two block headings are likewise missing when no block is set, and a date of zero
  // prints as none.
  EXPECT_EQ(DumpText(db, true, true),
            "Dumping file: new.prc\n"
            "----------------\n"
            "  name: Untitled Palm File\n"
            "  attributes: \n"
            "    dmHdrAttrResDB\n"
            "  version: 1\n"
            "  creation:     2082931200 (Fri Jan  2 00:00:00 1970)\n"
            "  modification: 1 (Fri Jan  1 00:00:01 1904)\n"
            "  last backup:  0 (none)\n"
            "  modificiaton #: 0\n"
            "  type: ????\n"
            "  creator: ????\n"
            "  unique id seed: 0\n"
            "  num chunks: 0\n"
            "\n");
}

TEST(PalmDumpTest, RecordDatabaseWithBlocksAndChunks) {
  PalmDatabase db("memo.pdb", PalmDatabaseKind::Record);
  ASSERT_TRUE(db.Open(false, false, true));
  db.SetName("Memo");
  db.SetAttributes(0);
  db.SetVersion(2);
  db.SetCreationDate(0);
  db.SetModificationDate(0);
  db.SetBackupDate(kSecondDay1970);
  // Larger than a signed 32-bit number can hold, so the listing has to print it as unsigned.
  db.SetModificationNumber(4000000000u);
  db.SetType("DATA");
  db.SetCreator("memo");
  // The seed is kept to 24 bits: the bit above them is dropped and the listing shows 5.
  db.SetUniqueIdSeed((1u << 24) + 5);
  db.SetAppInfo(ToBytes("categories"));
  db.SetSortInfo(ToBytes("so"));
  ASSERT_TRUE(db.AddRecord(1, ToBytes("hi\n"), dmRecAttrDelete | dmRecAttrDirty, 0xFFFF, true));
  // The attribute bits 0x05 have no printed name, so the heading "attributes:" stands with nothing
  // under it. The id 0xABCDEF is listed in decimal, as 11259375.
  ASSERT_TRUE(db.AddRecord(0xABCDEF, {}, 0x05, 0xFFFF, true));
  // The part that both listings share; the second argument of DumpText only decides whether the
  // records follow it.
  const std::string head =
      "Dumping file: memo.pdb\n"
      "----------------\n"
      "  name: Memo\n"
      "  attributes: \n"
      "    none\n"
      "  version: 2\n"
      "  creation:     0 (none)\n"
      "  modification: 0 (none)\n"
      "  last backup:  2082931200 (Fri Jan  2 00:00:00 1970)\n"
      "  modificiaton #: 4000000000\n"
      "  type: DATA\n"
      "  creator: memo\n"
      "  unique id seed: 5\n"
      "  appInfoBlock: \n"
      "    | categories |\n"
      "  sortInfoBlock: \n"
      "    | so |\n"
      "  num chunks: 2\n";
  EXPECT_EQ(DumpText(db, false, false), head + "\n");
  // The length counts the raw bytes, so "hi\n" is 3 long while its line feed shows as a dot. An
  // empty record still gets the opening bar of a row.
  EXPECT_EQ(DumpText(db, true, false), head +
                                           "  dumping records\n"
                                           "  -----------------\n"
                                           "    unique id: 1\n"
                                           "    attributes:\n"
                                           "      dmRecAttrDelete\n"
                                           "      dmRecAttrDirty\n"
                                           "    length: 3\n"
                                           "      | hi. |\n"
                                           "    ----------\n"
                                           "    unique id: 11259375\n"
                                           "    attributes:\n"
                                           "    length: 0\n"
                                           "      | \n"
                                           "    ----------\n"
                                           "\n");
}

TEST(PalmDumpTest, ResourcesAndAttributeNames) {
  PalmDatabase db("res.prc", PalmDatabaseKind::Resource);
  ASSERT_TRUE(db.Open(false, false, true));
  db.SetAttributes(0xFFFF);
  // The id is a variable because AddResource takes it by reference and can hand back another
  // number when asked to renumber.
  std::uint16_t id = 1;
  ASSERT_TRUE(db.AddResource("tSTR", id, ToBytes("abc"), false, false));
  const auto text = DumpText(db, true, true);
  // The dates are not fixed in this test, so parts of the text are searched for instead of
  // comparing it whole. With each bit set, the names must come in this order and the bits without
  // a name add no line.
  EXPECT_NE(text.find("  attributes: \n"
                      "    dmHdrAttrResDB\n    dmHdrAttrReadOnly\n    dmHdrAttrAppInfoDirty\n    dmHdrAttrBackup\n"
                      "    dmHdrAttrOKToInstallNewer\n    dmHdrAttrResetAfterInstall\n    dmHdrAttrCopyPrevention\n"
                      "    dmHdrAttrStream\n    dmHdrAttrHidden\n    dmHdrAttrLaunchableData\n"
                      "    dmHdrAttrRecyclable\n    dmHdrAttrBundle\n    dmHdrAttrOpen\n  version: 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  num chunks: 1\n"
                      "  dumping resources\n"
                      "  -----------------\n"
                      "    tSTR 1\n"
                      "    length: 3\n"
                      "      | abc |\n"
                      "    ----------\n"
                      "\n"),
            std::string::npos)
      << text;

  db.SetAttributes(0x7000);  // bits without names print nothing, not even "none"
  EXPECT_NE(DumpText(db, false, false).find("  attributes: \n  version: 1\n"), std::string::npos);
}

// The listing's own row limit: with truncate every block and chunk stops
// after eleven full rows of 64 bytes; without it every byte is shown.
TEST(PalmDumpTest, TruncateLimitsEveryBlockToElevenRows) {
  PalmDatabase db("rows.prc", PalmDatabaseKind::Resource);
  ASSERT_TRUE(db.Open(false, false, true));
  // 800 bytes are twelve rows of 64 and 32 bytes more, which is past the limit; 704 are exactly
  // eleven rows and must not be marked as truncated.
  db.SetAppInfo(Bytes(800, 'a'));
  db.SetSortInfo(Bytes(704, 's'));
  std::uint16_t id = 1;
  ASSERT_TRUE(db.AddResource("tSTR", id, Bytes(800, 'r'), false, false));
  id = 2;
  ASSERT_TRUE(db.AddResource("tSTR", id, Bytes(704, 'q'), false, false));

  // Builds full rows only. Blocks are indented by 4 and chunks by 6, which is why the indent is a
  // parameter.
  const auto rows = [](int indent, char c, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(indent, ' ') + "| " + std::string(64, c) + " |\n";
    return text;
  };
  // The truncation mark and a full last row already end their line, and the listing adds its own
  // line end after the bytes. That is where the blank lines come from.
  const std::string truncated =
      "  appInfoBlock: \n" + rows(4, 'a', 11) + "    |  [truncated]\n\n"
      "  sortInfoBlock: \n" + rows(4, 's', 11) + "\n"
      "  num chunks: 2\n"
      "  dumping resources\n"
      "  -----------------\n"
      "    tSTR 1\n"
      "    length: 800\n" + rows(6, 'r', 11) + "      |  [truncated]\n\n    ----------\n"
      "    tSTR 2\n"
      "    length: 704\n" + rows(6, 'q', 11) + "\n    ----------\n"
      "\n";
  // The last row of 32 bytes is not full and brings no line end, so here the listing's own one
  // closes it and no blank line follows.
  const std::string whole =
      "  appInfoBlock: \n" + rows(4, 'a', 12) + "    | " + std::string(32, 'a') + " |\n"
      "  sortInfoBlock: \n" + rows(4, 's', 11) + "\n"
      "  num chunks: 2\n"
      "  dumping resources\n"
      "  -----------------\n"
      "    tSTR 1\n"
      "    length: 800\n" + rows(6, 'r', 12) + "      | " + std::string(32, 'r') + " |\n    ----------\n"
      "    tSTR 2\n"
      "    length: 704\n" + rows(6, 'q', 11) + "\n    ----------\n"
      "\n";
  for (const bool truncate : {true, false}) {
    SCOPED_TRACE(truncate ? "truncated" : "whole");
    const std::string text = DumpText(db, true, truncate);
    const auto blocks = text.find("  appInfoBlock: ");
    // The comparison starts at the first block, since the dates printed above it are not fixed.
    ASSERT_NE(blocks, std::string::npos) << text;
    EXPECT_EQ(text.substr(blocks), truncate ? truncated : whole);
  }
}

// Text that comes from the file (or its path) never steers a terminal: its
// control bytes are shown as \xHH; a code shows up to its first zero byte.
TEST(PalmDumpTest, ControlBytesInNamesAndCodesAreEscaped) {
  PalmDatabase db("\x1b]0;t\x07.prc", PalmDatabaseKind::Resource);
  ASSERT_TRUE(db.Open(false, false, true));
  ASSERT_TRUE(db.SetName("\x1b[31mRed\x7f"));
  ASSERT_TRUE(db.SetType("\x1b[2J"));
  // The explicit length keeps the zero byte and the escape after it in the code; a plain literal
  // would end at the zero.
  ASSERT_TRUE(db.SetCreator(std::string("ab\0\x1b", 4)));
  std::uint16_t id = 1;
  // The literal is split so that the digit 1 is not read as part of the hex escape before it. The
  // four bytes are C2, 9B, '1' and 'm', and C2 9B is the UTF-8 form of a control character.
  ASSERT_TRUE(db.AddResource("\xc2\x9b" "1m", id, ToBytes("\x1b"), false, false));
  const auto text = DumpText(db, true, false);
  EXPECT_TRUE(text.starts_with("Dumping file: \\x1b]0;t\\x07.prc\n"
                               "----------------\n"
                               "  name: \\x1b[31mRed\\x7f\n"))
      << text;
  EXPECT_NE(text.find("  type: \\x1b[2J\n  creator: ab\n"), std::string::npos) << text;
  // Codes and chunk data are treated differently: the type shows its control bytes as hex, the
  // data shows a dot.
  EXPECT_NE(text.find("    \\xc2\\x9b1m 1\n    length: 1\n      | . |\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

TEST(PalmDumpTest, KindWithoutEntryFormStopsAfterTheCount) {
  // The cast makes a kind that is neither resource nor record. It still takes a record, but the
  // listing has no form for its entries.
  PalmDatabase db("odd.db", static_cast<PalmDatabaseKind>(7));
  ASSERT_TRUE(db.Open(false, false, true));
  ASSERT_TRUE(db.AddRecord(1, ToBytes("x"), 0, 0xFFFF, true));
  const auto text = DumpText(db, true, false);
  // The text ends right after the count, without the blank line that closes the other listings.
  EXPECT_TRUE(text.ends_with("  num chunks: 1\n")) << text;
}

TEST(PalmDumpTest, BytesInFramedRows) {
  const std::string row64(64, 'a');
  const std::string row64x(64, 'x');
  std::string elevenRows;
  // Eleven rows is the limit with truncation, so the three cases of 704 and 800 bytes share this
  // text.
  for (int i = 0; i < 11; ++i) elevenRows += "  | " + row64x + " |\n";
  // The expected texts show the rule for line ends: a full row and the truncation mark end with
  // one, a shorter last row does not, and no data gives just the indent and the opening bar.
  const struct {
    const char* what;
    Bytes data;
    int indent;
    int width;
    bool truncate;
    std::string text;
  } cases[] = {
      {"empty", {}, 2, 64, true, "  | "},
      {"one full row", Bytes(64, 'a'), 0, 64, true, "| " + row64 + " |\n"},
      {"one more byte", ToBytes(row64 + "b"), 0, 64, true, "| " + row64 + " |\n| b |"},
      {"truncated after eleven rows", Bytes(800, 'x'), 2, 64, true, elevenRows + "  |  [truncated]\n"},
      {"exactly eleven rows", Bytes(704, 'x'), 2, 64, true, elevenRows},
      {"not truncated", Bytes(800, 'x'), 2, 64, false,
       elevenRows + "  | " + row64x + " |\n  | " + std::string(32, 'x') + " |"},
      {"unprintable bytes", Bytes{0x7F, 0x0A, 0xE9, 0x41, 0x1F, 0x20, 0x7E}, 0, 64, true, "| ...A. ~ |"},
      {"width below one counts as one", ToBytes("ab"), 1, 0, true, " | a |\n | b |\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DumpBytesText(c.data, c.indent, c.width, 10, c.truncate), c.text);
  }
}

TEST(PalmDumpTest, DateTexts) {
  // Zero stands for no date, so the first real second is 1. It lies 2082844799 seconds before 1970
  // and needs a negative Unix time, while the last row is the highest value 32 bits can hold.
  const struct {
    PalmTime t;
    const char* text;
  } cases[] = {
      {0, "none"},
      {1, "Fri Jan  1 00:00:01 1904"},  // before 1970, not wrapped
      {2082844799u, "Wed Dec 31 23:59:59 1969"},
      {2082844800u, "Thu Jan  1 00:00:00 1970"},
      {0xFFFFFFFFu, "Mon Feb  6 06:28:15 2040"},
  };
  for (const auto& c : cases) EXPECT_EQ(PalmTimeToText(c.t), c.text) << c.t;
}

}  // namespace
}  // namespace palmdb::test
