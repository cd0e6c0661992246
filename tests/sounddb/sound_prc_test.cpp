/*
 * Writes sound databases to a scratch directory and opens them again with palmdb itself, so the
 * stored layout is checked without the sound reader. Load copies a file's name, type, creator and
 * resources into a Loaded, which the tests compare with the slices they expect. They cover the
 * slice boundaries, data taken from memory or from part of an open file, the largest sound
 * allowed, and failed writes, which must leave the old file untouched.
 */
#include "sounddb/sound_prc.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "palmdb/palm_database.h"
#include "sounddb/sound_database.h"
#include "support/test_files.h"

using namespace sounddb;

namespace {

std::vector<std::uint8_t> Bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return v;
}

struct Loaded {
  std::string name, type, creator;
  std::vector<palmdb::ResourceData> resources;
};

// Uses EXPECT throughout, since gtest's ASSERT macros cannot be used in a function that returns a
// value. A field that cannot be read becomes "?", which matches none of the expected texts. The
// chunks are copied out before the database is closed.
Loaded Load(const std::string& path) {
  Loaded out;
  palmdb::PalmDatabase db(path, palmdb::PalmDatabaseKind::Detect);
  EXPECT_EQ(db.GetKind(), palmdb::PalmDatabaseKind::Resource);
  EXPECT_TRUE(db.Open(false, false, false)) << db.GetLastError();
  out.name = db.GetName().value_or("?");
  out.type = db.GetTypeText().value_or("?");
  out.creator = db.GetCreatorText().value_or("?");
  const auto& table = db.GetChunkTable();
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    palmdb::ResourceData r;
    r.type = palmdb::CodeToFourChar(table[i].resourceEntry.type);
    r.id = table[i].resourceEntry.id;
    r.data = table[i].data;
    out.resources.push_back(r);
  }
  db.CloseWithoutSaving();
  return out;
}

}  // namespace

TEST(WriteSoundPrc, CutsTheDataIntoSlicesAtTheirBoundaries) {
  // An empty sound still gets one empty slice, and an exact multiple of 63940 gets no empty slice
  // at its end. The sizes are written as numbers, so a change of kSliceBytes makes these cases
  // fail.
  const struct {
    std::size_t length;
    std::vector<std::size_t> slices;
  } cases[] = {
      {0, {0}},
      {1, {1}},
      {63940, {63940}},
      {63941, {63940, 1}},
      {2 * 63940, {63940, 63940}},
      {2 * 63940 + 5, {63940, 63940, 5}},
  };
  testsupport::ScratchDir dir;
  for (const auto& c : cases) {
    const std::string path = dir / "Hello.prc";
    const auto data = Bytes(c.length);
    ASSERT_TRUE(WriteSoundPrc(path, data));
    const Loaded db = Load(path);
    EXPECT_EQ(db.name, "Hello");
    EXPECT_EQ(db.type, "SNDS");
    EXPECT_EQ(db.creator, "Qvw8");
    // One more than the slices, for the name record that stands last.
    ASSERT_EQ(db.resources.size(), c.slices.size() + 1) << c.length;
    std::vector<std::uint8_t> joined;
    for (std::size_t k = 0; k < c.slices.size(); ++k) {
      const std::string type = "w00" + std::to_string(k);
      EXPECT_EQ(db.resources[k].type, type);
      EXPECT_EQ(db.resources[k].id, 1);
      EXPECT_EQ(db.resources[k].data.size(), c.slices[k]);
      joined.insert(joined.end(), db.resources[k].data.begin(), db.resources[k].data.end());
    }
    EXPECT_EQ(joined, data);
    EXPECT_EQ(db.resources.back().type, "wavn");
    EXPECT_EQ(db.resources.back().id, 1);
    // The name record is the file name with a zero in place of the dot, then 16 zeros. The
    // explicit length 9 keeps the part after the embedded zero, which a plain C string would lose.
    EXPECT_EQ(std::string(db.resources.back().data.begin(), db.resources.back().data.end()),
              std::string("Hello\0prc", 9) + std::string(16, '\0'));

    // The same bytes lying in a file, after others, make the same database
    // (but for the moment it was written: the dates, bytes 36 to 43).
    std::vector<std::uint8_t> held = {'j', 'u', 'n', 'k'};
    held.insert(held.end(), data.begin(), data.end());
    testsupport::WriteFile(dir / "wave", held);
    const int fd = ::open((dir / "wave").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::filesystem::create_directories(dir / "from-file");
    // The file name has to match the first one, because the database name is taken from it and the
    // two images are compared byte for byte.
    const std::string fromFile = dir / "from-file/Hello.prc";
    // Offset 4 skips the "junk" bytes. The descriptor stays open until the write has returned, and
    // is closed before the assertion so that a failure does not leak it.
    const auto written = WriteSoundPrc(fromFile, palmdb::WritePiece::FromFile(fd, 4, data.size()));
    ::close(fd);
    ASSERT_TRUE(written) << written.error();
    auto expected = testsupport::ReadFile(path), actual = testsupport::ReadFile(fromFile);
    ASSERT_GT(expected.size(), 44u);
    std::fill_n(expected.begin() + 36, 8, 0);
    std::fill_n(actual.begin() + 36, 8, 0);
    EXPECT_TRUE(actual == expected) << c.length;
  }
}

TEST(WriteSoundPrc, TheLastNumberableSliceIsW999) {
  testsupport::ScratchDir dir;
  const std::string path = dir / "big.prc";
  std::vector<std::uint8_t> data(kMaxWaveBytes, 0x5A);
  ASSERT_TRUE(WriteSoundPrc(path, data));
  const Loaded db = Load(path);
  // The 1000 slices w000 to w999, the last of them full, and the name record.
  ASSERT_EQ(db.resources.size(), 1001u);
  EXPECT_EQ(db.resources[999].type, "w999");
  EXPECT_EQ(db.resources[999].data.size(), kSliceBytes);
}

TEST(WriteSoundPrc, FailuresLeaveTheOldFileAsItWas) {
  testsupport::ScratchDir dir;
  const std::string path = dir / "keep.prc";
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  testsupport::WriteFile(path, old);

  // One byte more would need a slice w1000, whose name no longer fits a four-character type.
  std::vector<std::uint8_t> tooLong(kMaxWaveBytes + 1, 0);
  auto written = WriteSoundPrc(path, tooLong);
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
  EXPECT_EQ(testsupport::ReadFile(path), old);

  // A path below a regular file cannot be created.
  written = WriteSoundPrc(path + "/inner.prc", Bytes(10));
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
  EXPECT_EQ(testsupport::ReadFile(path), old);
  EXPECT_EQ(dir.Entries().size(), 1u);  // no stray temporary file
}
