// Spans of sample frames: where a selection in movie units starts and how
// many frames it holds in a sound of a given rate and length, and the clamp
// of a span to a sound that every sound source applies in BeginSpan.
#pragma once

#include <cstdint>

#include "media/span_rules.h"

namespace media {

struct FrameSpan {
  std::int64_t start = 0;
  std::int64_t frames = 0;  // 0 or less: empty
};

// Start = floor(start units x rate / 600); frames = floor(duration units x
// rate / 600), so that spans of equal length hold equal frame counts wherever
// they start. Then clamped to the sound: a start before 0 moves to 0 (the end
// stays), an end beyond the sound moves to its end. A duration of 0 or less
// stays empty.
FrameSpan SelectionToFrames(const MovieSelection& selection, std::int32_t rate, std::int64_t length);

// The frames [start, start + count) clamped to a sound of `length` frames: a
// start outside it moves to its nearer end, an end beyond it moves to its
// end, and a count of 0 or less leaves the span empty at its start.
FrameSpan ClampSpan(std::int64_t start, std::int64_t count, std::int64_t length);

}  // namespace media
