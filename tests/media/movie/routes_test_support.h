// Shared by the tests of the routes a file takes into a movie: media services
// started once a suite and a scratch folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/media_services.h"
#include "media/sound_movie.h"
#include "media/sound_source.h"
#include "support/span_reader.h"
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

using testsupport::ReadSpan;

// Bytes of the WAVE file that ConvertMovieToFile writes for the movie's
// selection, or 0 when it fails.
inline std::uintmax_t ExportedBytes(const media::Movie& movie, const std::string& outPath) {
  if (media::ConvertMovieToFile(movie, outPath) != media::noErr) return 0;
  return testsupport::ReadFile(outPath).size();
}

}  // namespace routestest
