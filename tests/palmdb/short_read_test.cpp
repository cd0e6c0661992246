// Loading where the system hands back fewer bytes than asked for, as it may
// on a network or FUSE file system: every read must go on from where the
// last one stopped, even inside a buffer. This program's preadv takes the
// C library's place for the reader linked into it and, when asked, reads at
// most a few bytes per call.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "palmdb/palm_database.h"
#include "support/interpose.h"
#include "support/test_files.h"

namespace {

std::size_t g_mostPerRead = 0;  // 0: reads are passed on whole
int g_shortReads = 0;           // reads that were cut short

}  // namespace

extern "C" ssize_t preadv(int fd, const iovec* parts, int count, off_t offset) {
  static const auto real = testsupport::RealCall<ssize_t (*)(int, const iovec*, int, off_t)>("preadv");
  if (g_mostPerRead == 0) return real(fd, parts, count, offset);
  std::vector<iovec> cut;
  std::size_t room = g_mostPerRead;
  for (int i = 0; i < count && room > 0; ++i) {
    const std::size_t take = std::min(parts[i].iov_len, room);
    cut.push_back({parts[i].iov_base, take});
    room -= take;
  }
  ++g_shortReads;
  return real(fd, cut.data(), static_cast<int>(cut.size()), offset);
}

namespace {

TEST(ShortReads, ADatabaseLoadsWholeFromReadsOfAFewBytes) {
  testsupport::ScratchDir dir;
  const std::string path = dir / "records.pdb";
  std::vector<std::vector<std::uint8_t>> records;
  {
    palmdb::PalmDatabase db(path, palmdb::PalmDatabaseKind::Record);
    ASSERT_TRUE(db.Open(true, true, false));
    for (std::uint32_t i = 0; i < 40; ++i) {
      std::vector<std::uint8_t> data(1 + i * 13 % 57);
      for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(i * 31 + k);
      std::uint32_t id = 0;
      ASSERT_TRUE(db.AddRecordWithNewId(id, data, 0, 0xFFFF, true));
      records.push_back(std::move(data));
    }
    ASSERT_TRUE(db.Close());
  }
  // 5 bytes a read: reads end inside a record and across records alike.
  for (const std::size_t most : {std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
    g_mostPerRead = most;
    g_shortReads = 0;
    palmdb::PalmDatabase db(path, palmdb::PalmDatabaseKind::Detect);
    const bool opened = db.Open(false, false, false);
    g_mostPerRead = 0;
    ASSERT_TRUE(opened) << most << ": " << db.GetLastError();
    EXPECT_GT(g_shortReads, 0) << "the reads went through this program's preadv";
    ASSERT_EQ(db.GetChunkCount(), records.size());
    for (std::uint32_t i = 0; i < records.size(); ++i) {
      const auto record = db.GetRecordAt(i);
      ASSERT_TRUE(record.has_value()) << most << ": " << i;
      EXPECT_EQ(record->data, records[i]) << most << ": record " << i;
    }
  }
}

}  // namespace
