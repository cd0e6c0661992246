// Reading a whole span of a sound source, as the tests of every kind of
// source do: by default in blocks of an odd size, so that reads end mid-way
// through decoded frames.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "media/sound_source.h"

namespace testsupport {

// Every frame of the span, interleaved, read `blockFrames` frames at a time.
inline std::vector<float> ReadSpan(media::SoundSource& source, std::int64_t start, std::int64_t count,
                                   std::size_t blockFrames = 777) {
  std::vector<float> all;
  EXPECT_EQ(source.BeginSpan(start, count), media::noErr);
  const auto channels = static_cast<std::size_t>(source.Channels());
  std::vector<float> block(blockFrames * channels);
  for (int guard = 0; guard < 1'000'000; ++guard) {
    auto got = source.Read(block);
    EXPECT_TRUE(got.has_value());
    if (!got || *got == 0) break;
    all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got * channels));
  }
  return all;
}

}  // namespace testsupport
