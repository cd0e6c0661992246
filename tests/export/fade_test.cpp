#include "soundexport/fade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

using soundexport::ApplyFade;
using soundexport::FadeGain;
using soundexport::FadeRequest;
using soundexport::FadeSamples;

TEST(Fade, MillisecondsRoundToTheNearestSampleAt11025Hz) {
  const struct {
    std::int32_t ms;
    std::int64_t samples;
  } cases[] = {{0, 0}, {1, 11}, {10, 110}, {20, 221} /* 220.5, half up */, {10000, 110250}};
  for (const auto& c : cases) EXPECT_EQ(FadeSamples(c.ms), c.samples) << c.ms << " ms";
}

TEST(Fade, GainsByNumbers) {
  // 10 ms is 110 samples: sample i of the fade in has 0.5 - 0.5 cos(pi i / 110).
  const struct {
    const char* what;
    FadeRequest fade;
    std::int64_t length, index;
    double gain;
  } cases[] = {
      {"first sample faded in", {10, 0}, 1000, 0, 0.0},
      {"halfway into the fade in", {10, 0}, 1000, 55, 0.5},
      {"last sample of the fade in", {10, 0}, 1000, 109, 0.9997960964140946},
      {"first sample after the fade in", {10, 0}, 1000, 110, 1.0},
      {"first sample without a fade in", {0, 10}, 1000, 0, 1.0},
      {"last sample faded out", {0, 10}, 1000, 999, 0.0},
      {"halfway into the fade out", {0, 10}, 1000, 944, 0.5},
      {"first sample of the fade out", {0, 10}, 1000, 890, 0.9997960964140946},
      {"last sample before the fade out", {0, 10}, 1000, 889, 1.0},
      {"last sample without a fade out", {10, 0}, 1000, 999, 1.0},
      {"the middle between both", {10, 10}, 1000, 500, 1.0},
      {"20 ms is 221 samples", {20, 0}, 1000, 1, 5.051820295032261e-05},
      {"after 221 samples", {20, 0}, 1000, 221, 1.0},
      // Both fades cut to the span's 100 samples, multiplied where they overlap.
      {"overlapping fades multiply", {10, 10}, 100, 50, 0.24214731023046787},
      {"a fade cut to the span", {10000, 0}, 100, 50, 0.5},
      {"the last sample of a fade cut to the span", {10000, 0}, 100, 99, 0.9997532801828658},
      {"a span of one sample", {10, 0}, 1, 0, 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(FadeGain(c.fade, c.index, c.length), c.gain, 1e-12) << c.what;
}

TEST(Fade, BlocksAreFadedWhereTheySitInTheSpan) {
  // Blocks of 7 samples, as the export hands them over one after another: a
  // block is faded by its samples' places in the span, and samples outside
  // the fades keep their bits. Short fades over a long span, and fades that
  // overlap on a short one.
  const struct {
    FadeRequest fade;
    std::int64_t length;
  } cases[] = {{{10, 20}, 5000}, {{10, 20}, 300}, {{0, 3}, 40}};
  for (const auto& c : cases) {
    std::vector<float> samples(static_cast<std::size_t>(c.length), 0.3f);
    for (std::int64_t first = 0; first < c.length; first += 7) {
      const std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(7, c.length - first));
      ApplyFade(c.fade, std::span(samples).subspan(static_cast<std::size_t>(first), size), first, c.length);
    }
    for (std::int64_t i = 0; i < c.length; ++i) {
      const double gain = FadeGain(c.fade, i, c.length);
      const float expected = gain == 1.0 ? 0.3f : static_cast<float>(0.3f * gain);
      ASSERT_EQ(samples[static_cast<std::size_t>(i)], expected) << "sample " << i << " of " << c.length;
    }
  }
}
