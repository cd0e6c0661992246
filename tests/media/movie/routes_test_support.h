// Shared by the tests of the routes a file takes into a movie: media services
// started once a suite, a scratch folder, and whole reads of a source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/sound_movie.h"
#include "media/sound_source.h"
#include "support/test_files.h"

namespace routestest {

class RouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(media::StartMediaServices()); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = scratch_ / name;
    testsupport::WriteFile(path, bytes);
    return path;
  }
  std::string Path(const std::string& name) const { return scratch_ / name; }

 private:
  testsupport::ScratchDir scratch_;
};

// Every frame of the span, interleaved.
inline std::vector<float> ReadAll(media::SoundSource& source, std::int64_t start, std::int64_t count) {
  std::vector<float> all;
  EXPECT_EQ(source.BeginSpan(start, count), media::noErr);
  const auto channels = static_cast<std::size_t>(source.Channels());
  std::vector<float> block(1000 * channels);
  for (int guard = 0; guard < 100'000; ++guard) {
    auto got = source.Read(block);
    EXPECT_TRUE(got.has_value());
    if (!got || *got == 0) break;
    all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got * channels));
  }
  return all;
}

// Bytes of the WAVE file that ConvertMovieToFile writes for the movie's
// selection, or 0 when it fails.
inline std::uintmax_t ExportedBytes(const media::Movie& movie, const std::string& outPath) {
  if (media::ConvertMovieToFile(movie, outPath) != media::noErr) return 0;
  return testsupport::ReadFile(outPath).size();
}

}  // namespace routestest
