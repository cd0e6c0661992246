// Fades of the saved span's ends: a raised-cosine gain over its first and
// its last milliseconds, so that a span cut in the middle of a note starts
// and ends at silence rather than with a click on the handheld. The fades
// shape the samples as they are saved (11025 Hz mono), after the level.
#pragma once

#include <cstdint>
#include <span>

namespace soundexport {

// The longest fade that may be asked for, in milliseconds.
inline constexpr std::int32_t kMaxFadeMs = 10000;

struct FadeRequest {
  std::int32_t inMs = 0;   // 0: the span starts as it comes
  std::int32_t outMs = 0;  // 0: the span ends as it comes
  bool Any() const { return inMs > 0 || outMs > 0; }
};

// The samples at 11025 Hz that ms milliseconds last, rounded to the nearest
// (half a sample up).
std::int64_t FadeSamples(std::int32_t ms);

// The gain of sample index (0-based) of a span of length samples. Over the
// first N samples of the fade in, sample i has 0.5 - 0.5 cos(pi i / N), so
// the first sample is silenced; the fade out is its mirror image, ending on
// a silenced last sample. N is capped at the span's length, and where the
// two fades overlap their gains multiply. 1 outside the fades.
double FadeGain(const FadeRequest& fade, std::int64_t index, std::int64_t length);

// Multiplies samples, which begin at sample first of a span of length
// samples, by their fade gains.
void ApplyFade(const FadeRequest& fade, std::span<float> samples, std::int64_t first, std::int64_t length);

}  // namespace soundexport
