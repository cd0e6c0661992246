#include "media/span_rules.h"

#include <limits>

namespace media {
namespace {

// Truncation toward zero to 32 bits; values beyond the range stay at its ends.
std::int32_t TruncateToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace

MovieSelection SpanToMovieTime(std::int32_t startMs, std::int32_t spanMs, std::int32_t scale) {
  const auto startSec = static_cast<float>(static_cast<double>(startMs) / 1000.0);
  const auto spanSec = static_cast<float>(static_cast<double>(spanMs) / 1000.0);
  return {TruncateToInt32(static_cast<double>(scale) * static_cast<double>(startSec)),
          TruncateToInt32(static_cast<double>(scale) * static_cast<double>(spanSec))};
}

std::int32_t MediaLengthMs(std::int64_t duration, std::int32_t scale) {
  if (scale <= 0) return 0;
  const auto seconds = static_cast<float>(static_cast<double>(duration) / static_cast<double>(scale));
  return TruncateToInt32(static_cast<double>(seconds) * 1000.0);
}

std::int64_t MediaLengthMsWide(std::int64_t duration, std::int32_t scale) {
  const std::int32_t ms = MediaLengthMs(duration, scale);
  if (ms < std::numeric_limits<std::int32_t>::max() || scale <= 0) return ms;
  // Split so that no product overflows: the remainder is below the rate.
  const std::int64_t whole = duration / scale;
  const std::int64_t rest = duration % scale;
  return whole * 1000 + rest * 1000 / scale;
}

SpanFault JudgeSpan(std::int32_t startMs, std::int32_t endMs, std::int32_t lengthMs) {
  if (startMs >= lengthMs) return SpanFault::StartsPastEnd;
  if (startMs == endMs) return SpanFault::Empty;
  if (startMs > endMs) return SpanFault::Inverted;
  // A save selects the span in movie time, where its length alone is
  // converted: a span shorter than one unit there selects nothing, whatever
  // unit boundary its start and end lie across. A span too long for 32 bits
  // is many units long.
  const std::int64_t spanMs = std::int64_t{endMs} - startMs;
  if (spanMs <= std::numeric_limits<std::int32_t>::max() &&
      SpanToMovieTime(startMs, static_cast<std::int32_t>(spanMs), kMovieTimeScale).duration < 1)
    return SpanFault::Empty;
  return SpanFault::None;
}

}  // namespace media
