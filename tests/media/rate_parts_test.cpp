#include "rate_parts.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "support/tone_frequency.h"

namespace {

using media::RateParts;

std::vector<float> Tone(double hz, std::int32_t rate, std::int64_t frames, std::int32_t channels) {
  std::vector<float> out;
  for (std::int64_t i = 0; i < frames; ++i) {
    for (std::int32_t c = 0; c < channels; ++c)
      out.push_back(static_cast<float>((0.5 + 0.1 * c) * std::sin(2 * std::numbers::pi * hz * i / rate)));
  }
  return out;
}

TEST(RateParts, PartsBecomeTheirLengthAtTheStreamRateWhateverTheirFrames) {
  // Parts at several rates, fed in frames of several sizes: the frames made
  // are as many as PartFrames says, the same however the part was cut, and
  // a tone keeps its pitch.
  constexpr std::int32_t kRate = 44100;
  struct Part {
    std::int32_t rate;
    std::int64_t frames;
  };
  const Part parts[] = {{44100, 5000}, {48000, 9601}, {22050, 4411}, {8000, 1}, {96000, 10007}, {44100, 3}};
  for (const std::int64_t cut : {1, 7, 1152, 100000}) {
    RateParts rateParts(kRate, 2);
    std::vector<float> out;
    std::int64_t expected = 0;
    for (const Part& part : parts) {
      const std::vector<float> tone = Tone(440, part.rate, part.frames, 2);
      for (std::int64_t at = 0; at < part.frames; at += cut)
        rateParts.Add(tone.data() + at * 2, std::min(cut, part.frames - at), part.rate, out);
      expected += RateParts::PartFrames(part.frames, part.rate, kRate);
    }
    rateParts.Finish(out);
    ASSERT_EQ(static_cast<std::int64_t>(out.size()) / 2, expected) << "frames of " << cut;

    RateParts whole(kRate, 2);
    std::vector<float> inOne;
    for (const Part& part : parts) {
      const std::vector<float> tone = Tone(440, part.rate, part.frames, 2);
      whole.Add(tone.data(), part.frames, part.rate, inOne);
    }
    whole.Finish(inOne);
    EXPECT_EQ(out, inOne) << "frames of " << cut;
  }

  // 48 kHz brought to 44.1 kHz: 440 Hz stays 440 Hz, on both channels.
  RateParts rateParts(kRate, 2);
  std::vector<float> out;
  const std::vector<float> tone = Tone(440, 48000, 48000, 2);
  rateParts.Add(tone.data(), 48000, 48000, out);
  rateParts.Finish(out);
  ASSERT_EQ(out.size(), 44100u * 2);
  std::vector<float> left, right;
  for (std::size_t i = 0; i < out.size(); i += 2) {
    left.push_back(out[i]);
    right.push_back(out[i + 1]);
  }
  EXPECT_NEAR(testsupport::ToneFrequency(left, kRate), 440.0, 0.5);
  EXPECT_NEAR(testsupport::ToneFrequency(right, kRate), 440.0, 0.5);
  // Interpolated samples stay on the tone, well within what 16 bits tell apart.
  double worst = 0;
  for (std::size_t i = 0; i < left.size(); ++i)
    worst = std::max(worst, std::abs(left[i] - 0.5 * std::sin(2 * std::numbers::pi * 440 * i / kRate)));
  EXPECT_LT(worst, 0.002);
}

TEST(RateParts, PartFramesRoundsUpAndKeepsTheStreamRateAsItIs) {
  EXPECT_EQ(RateParts::PartFrames(1152, 48000, 44100), 1059);  // 1058.4
  EXPECT_EQ(RateParts::PartFrames(1152, 44100, 44100), 1152);
  EXPECT_EQ(RateParts::PartFrames(1, 96000, 8000), 1);
  EXPECT_EQ(RateParts::PartFrames(12, 96000, 8000), 1);
  EXPECT_EQ(RateParts::PartFrames(13, 96000, 8000), 2);
  EXPECT_EQ(RateParts::PartFrames(0, 48000, 44100), 0);
  EXPECT_EQ(RateParts::PartFrames(1'000'000'000'000, 384000, 8000), 20'833'333'334);
}

}  // namespace

TEST(RateParts, APartIsAcceptableWithinSixtyFourTimesEitherWay) {
  // Numbers worked out by hand: 44100 / 64 = 689.06, 44100 x 64 = 2822400.
  const struct {
    std::int32_t partRate, rate;
    bool acceptable;
  } cases[] = {
      {690, 44100, true},      {689, 44100, false},  // a part far slower than the stream
      {2822400, 44100, true},  {2822401, 44100, false},  // a part far faster
      {44100, 690, true},      {44100, 689, false},  // the stream far slower than a part
      {0, 44100, false},       {44100, 0, false},    {-1, 44100, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RateParts::Acceptable(c.partRate, c.rate), c.acceptable) << c.partRate << " against " << c.rate;
  }
}
