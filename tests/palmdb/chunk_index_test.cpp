// The flat hash table under the resource lookups: keys stay findable while
// others are erased from the middle of their probe runs.
#include <gtest/gtest.h>

#include <unordered_map>

#include "chunk_index.h"

namespace palmdb {
namespace {

TEST(PalmFlatSlotMapTest, ErasingKeepsEveryOtherKeyFindable) {
  FlatSlotMap map;
  std::unordered_map<std::uint64_t, std::uint32_t> expected;
  // Keys of a few types with ids in and out of order, as 48-bit keys are made.
  std::uint64_t state = 12345;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const std::uint64_t key = ((state >> 33) % 8) << 16 | ((state >> 17) & 0xFFFF);
    map.Set(key, i);
    expected[key] = i;
  }
  ASSERT_EQ(map.Size(), expected.size());
  std::uint32_t erased = 0;
  for (auto it = expected.begin(); it != expected.end();) {
    if (it->first % 3 == 0) {
      map.Erase(it->first);
      it = expected.erase(it);
      ++erased;
    } else {
      ++it;
    }
  }
  ASSERT_GT(erased, 1000u);
  EXPECT_EQ(map.Size(), expected.size());
  for (std::uint64_t type = 0; type < 8; ++type) {
    for (std::uint64_t id = 0; id <= 0xFFFF; ++id) {
      const std::uint64_t key = type << 16 | id;
      const auto found = map.Find(key);
      const auto want = expected.find(key);
      ASSERT_EQ(found.has_value(), want != expected.end()) << key;
      if (found) {
        ASSERT_EQ(*found, want->second) << key;
      }
    }
  }
}

}  // namespace
}  // namespace palmdb
