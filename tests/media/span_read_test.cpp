// Reading spans: a span read alone (after a seek) gives exactly the samples
// that a read from the start gives at those positions, in every format. The
// one exception is Opus, whose float decoder carries state that settles to
// within a float rounding (far below a 16-bit step) rather than to the bit.
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/decoded_source.h"
#include "media/sound_source.h"
#include "media_test_support.h"
#include "support/media_result.h"

namespace {

using mediatest::Fixture;
using mediatest::MediaTest;

struct Format {
  const char* name;
  float tolerance;
};

void PrintTo(const Format& format, std::ostream* os) { *os << format.name; }

class SpanReadTest : public MediaTest, public ::testing::WithParamInterface<Format> {};

TEST_P(SpanReadTest, SpanReadAloneMatchesReadFromStart) {
  std::unique_ptr<media::SoundSource> source;
  ASSERT_EQ(testsupport::Take(media::OpenDecodedSource(Fixture(GetParam().name)), source), media::noErr);
  const std::int64_t rate = source->Rate();
  const auto channels = static_cast<std::size_t>(source->Channels());
  const std::int64_t frames = source->Frames();
  const std::vector<float> whole = mediatest::ReadSpan(*source, 0, frames);
  ASSERT_EQ(static_cast<std::int64_t>(whole.size() / channels), frames);

  struct Span {
    std::int64_t start, count;
  };
  const Span spans[] = {
      {rate * 5 / 2 + 17, rate / 3},  // mid-way, reached by a seek
      {rate * 4 + 1, rate},
      {rate * 2, 1},
      {rate / 10, 100},               // near the start: decoded from it
      {rate * 1, rate / 2},           // a seek backwards
      {frames - 1000, 5000},          // runs past the end: cut there
  };
  for (const Span& s : spans) {
    const std::vector<float> part = mediatest::ReadSpan(*source, s.start, s.count);
    const std::int64_t expected = std::min(s.count, frames - s.start);
    ASSERT_EQ(static_cast<std::int64_t>(part.size() / channels), expected) << "span at " << s.start;
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < part.size(); ++i) {
      if (std::fabs(part[i] - whole[static_cast<std::size_t>(s.start) * channels + i]) > GetParam().tolerance)
        ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u) << "span at " << s.start << " of " << GetParam().name;

    // The same span read mixed to mono, in blocks that end inside decoded
    // frames, is the mean of the frames read whole.
    std::vector<float> mean(part.size() / channels);
    media::MixToMono(part.data(), channels, mean);
    ASSERT_EQ(source->BeginSpan(s.start, s.count), media::noErr);
    std::vector<float> mono;
    std::vector<float> block(997);
    for (int turn = 0; turn < 100'000; ++turn) {
      auto got = source->ReadMono(block);
      ASSERT_TRUE(got.has_value());
      if (*got == 0) break;
      mono.insert(mono.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    EXPECT_EQ(mono, mean) << "span at " << s.start << " of " << GetParam().name << ", read mixed";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SpanReadTest,
                         ::testing::Values(Format{"tone.wav", 0}, Format{"tone.aiff", 0}, Format{"tone.flac", 0},
                                           Format{"tone.mp3", 0}, Format{"tone-noxing.mp3", 0},
                                           Format{"tone-vbr-noxing.mp3", 0}, Format{"tone-8k-mono.mp3", 0},
                                           Format{"tone.m4a", 0}, Format{"tone.aac", 0}, Format{"tone.ogg", 0},
                                           Format{"tone.opus", 1e-6f}, Format{"tone.webm", 0},
                                           Format{"video.mp4", 0}),
                         [](const ::testing::TestParamInfo<Format>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
