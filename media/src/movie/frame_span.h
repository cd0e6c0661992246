// Movie time to sample frames: where a selection in movie units starts and
// how many frames it holds in a sound of a given rate and length.
#pragma once

#include <cstdint>

#include "media/sound_movie.h"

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

}  // namespace media
