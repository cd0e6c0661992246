/*
 * Turns a movie-time selection, or a raw start and count, into a span of frames that lies inside
 * the sound.
 */
#include "frame_span.h"

#include <algorithm>

namespace media {
namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // Division truncates toward zero, so an inexact negative quotient needs one less: -1 unit at
  // 44100 gives -73.5, cut to -73, then lowered to -74.
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t UnitsToFrames(std::int64_t units, std::int32_t rate) {
  return FloorDiv(units * rate, kMovieTimeScale);
}

}  // namespace

FrameSpan SelectionToFrames(const MovieSelection& selection, std::int32_t rate, std::int64_t length) {
  if (selection.duration <= 0 || rate <= 0 || length <= 0) return {0, 0};
  const std::int64_t start = UnitsToFrames(selection.start, rate);
  // Uses the start before clamping, so a selection beginning before 0 loses those frames instead
  // of sliding later.
  const std::int64_t end = start + UnitsToFrames(selection.duration, rate);
  const std::int64_t first = std::clamp<std::int64_t>(start, 0, length);
  const std::int64_t last = std::clamp<std::int64_t>(end, 0, length);
  return {first, last - first};
}

FrameSpan ClampSpan(std::int64_t start, std::int64_t count, std::int64_t length) {
  start = std::clamp<std::int64_t>(start, 0, length);
  // Comparing with length - start first keeps a huge count from overflowing start + count.
  const std::int64_t end = count <= 0 ? start : (count > length - start ? length : start + count);
  return {start, end - start};
}

}  // namespace media
