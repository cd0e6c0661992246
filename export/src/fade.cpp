#include "soundexport/fade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "media/sound_movie.h"

namespace soundexport {

namespace {

// Sample i of a fade in of n samples.
double RisingGain(std::int64_t i, std::int64_t n) {
  return 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
}

}  // namespace

std::int64_t FadeSamples(std::int32_t ms) {
  if (ms <= 0) return 0;
  return (static_cast<std::int64_t>(ms) * media::kWaveRate + 500) / 1000;
}

double FadeGain(const FadeRequest& fade, std::int64_t index, std::int64_t length) {
  const std::int64_t fadeIn = std::min(FadeSamples(fade.inMs), length);
  const std::int64_t fadeOut = std::min(FadeSamples(fade.outMs), length);
  double gain = 1.0;
  if (index < fadeIn) gain *= RisingGain(index, fadeIn);
  if (const std::int64_t fromEnd = length - 1 - index; fromEnd < fadeOut) gain *= RisingGain(fromEnd, fadeOut);
  return gain;
}

void ApplyFade(const FadeRequest& fade, std::span<float> samples, std::int64_t first, std::int64_t length) {
  const std::int64_t fadeIn = std::min(FadeSamples(fade.inMs), length);
  const std::int64_t fadeOut = std::min(FadeSamples(fade.outMs), length);
  const std::int64_t end = first + static_cast<std::int64_t>(samples.size());
  // Only the samples within a fade are touched: the rest keep their bits.
  const auto scale = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t index = std::max(from, first); index < std::min(to, end); ++index) {
      float& sample = samples[static_cast<std::size_t>(index - first)];
      sample = static_cast<float>(sample * FadeGain(fade, index, length));
    }
  };
  // Each sample once, with the product of the fades it lies in.
  scale(0, fadeIn);
  scale(std::max(fadeIn, length - fadeOut), length);
}

}  // namespace soundexport
