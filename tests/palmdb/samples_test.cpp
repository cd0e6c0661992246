// Real databases from public projects: every well-formed one loads, writes
// an image and reads back with the same entries, blocks and chunk bytes; the
// malformed ones are refused with a reason.
#include <gtest/gtest.h>

#include "test_support.h"

#include "support/requirements.h"

namespace palmdb::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSamples = testsupport::SharedSamples("palmdb");

// The iterator throws when the folder does not exist, so the caller checks for the samples before
// calling this.
std::vector<fs::path> SampleFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    const auto extension = entry.path().extension();
    if (extension == ".pdb" || extension == ".prc" || extension == ".pqa") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes each run visit the files in the same order.
  std::sort(files.begin(), files.end());
  return files;
}

// Compares what a write has to carry over. Dates and entry offsets are left out, because
// BuildImage may stamp a new modification date and lays the chunks out afresh. The ASSERT on the
// table sizes leaves only this helper, and keeps the loop from indexing past the shorter table.
void ExpectSameContent(const PalmDatabase& a, const PalmDatabase& b) {
  EXPECT_EQ(a.GetName(), b.GetName());
  EXPECT_EQ(a.GetAttributes(), b.GetAttributes());
  EXPECT_EQ(a.GetUniqueIdSeed(), b.GetUniqueIdSeed());
  EXPECT_EQ(a.GetAppInfo(), b.GetAppInfo());
  EXPECT_EQ(a.GetSortInfo(), b.GetSortInfo());
  const auto& left = a.GetChunkTable();
  const auto& right = b.GetChunkTable();
  ASSERT_EQ(left.size(), right.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(left[i].data, right[i].data);
    EXPECT_EQ(left[i].resourceEntry.type, right[i].resourceEntry.type);
    EXPECT_EQ(left[i].resourceEntry.id, right[i].resourceEntry.id);
    EXPECT_EQ(left[i].recordEntry.attributes, right[i].recordEntry.attributes);
    EXPECT_EQ(left[i].recordEntry.uniqueId, right[i].recordEntry.uniqueId);
  }
}

TEST(PalmSamplesTest, RealDatabasesLoadAndWriteBack) {
  REQUIRE_SHARED_SAMPLES("palmdb");
  int loaded = 0;
  for (const auto& path : SampleFiles()) {
    SCOPED_TRACE(path.filename().string());
    PalmDatabase db(path.string(), PalmDatabaseKind::Detect);
    const bool opened = db.Open(false, false, false);
    // The file name alone decides which outcome is expected: a sample with "bogus" in its name has
    // to be refused.
    if (path.filename().string().find("bogus") != std::string::npos) {
      EXPECT_FALSE(opened);
      EXPECT_FALSE(db.GetLastError().empty());
      continue;
    }
    ASSERT_TRUE(opened) << db.GetLastError();
    ++loaded;
    auto image = db.BuildImage();
    ASSERT_TRUE(image) << db.GetLastError();
    // The image is parsed with the kind the first load settled on, so Detect is not asked twice.
    PalmDatabase back(path.string(), db.GetKind());
    ASSERT_TRUE(back.OpenImage(*image)) << back.GetLastError();
    ExpectSameContent(db, back);
    EXPECT_FALSE(DumpText(db, true, true).empty());
    db.CloseWithoutSaving();
  }
  // Without this the test would pass on a folder that holds no samples, or only refused ones.
  EXPECT_GE(loaded, 1);
}

}  // namespace
}  // namespace palmdb::test
