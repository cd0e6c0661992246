// The span rules: how a span in milliseconds becomes a selection in movie
// time, and how a media's length in its own units becomes milliseconds. Both
// round through a 32-bit float on the way, so that spans and lengths come out
// exactly as the rest of the program expects them.
#pragma once

#include <cstdint>

namespace media {

inline constexpr std::int32_t kMovieTimeScale = 600;

// Movie selection in movie time units, from the span rule: each millisecond
// count divided by 1000 and rounded to a 32-bit float, multiplied by the
// scale in double precision and truncated toward zero (700 ms at 600 -> 419).
struct MovieSelection {
  std::int32_t start = 0;
  std::int32_t duration = 0;
};
MovieSelection SpanToMovieTime(std::int32_t startMs, std::int32_t spanMs, std::int32_t scale);

// Length in milliseconds of a media of `duration` units at `scale` units a
// second: the quotient rounded to a 32-bit float, times 1000, truncated
// (15435 units at 22050 -> 699 ms).
std::int32_t MediaLengthMs(std::int64_t duration, std::int32_t scale);
// The same length for a sound of any length: MediaLengthMs where its 32 bits
// hold it, else the exact milliseconds, truncated, in 64 bits.
std::int64_t MediaLengthMsWide(std::int64_t duration, std::int32_t scale);

// What keeps the span [startMs, endMs) of a sound of lengthMs from being
// saved, judged in this order: it starts at or after the end of the sound,
// it is empty (its start and end are equal), its start comes after its end,
// or it is empty in movie time (its length, SpanToMovieTime at
// kMovieTimeScale, is under one unit: at 600 units a second, a span of 1 ms
// or less). An end past the sound is no fault: a save cuts it to the sound.
// Callers put the fault into words.
enum class SpanFault { None, StartsPastEnd, Empty, Inverted };
SpanFault JudgeSpan(std::int32_t startMs, std::int32_t endMs, std::int32_t lengthMs);

}  // namespace media
