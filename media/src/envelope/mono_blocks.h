// What the envelope and the outline both do with a sound: read a span of it
// in blocks, each mixed to the mean of its channels as the export mixes
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "media/result_codes.h"
#include "media/wave_export.h"

namespace media {

class SoundSource;

// Reads the frames [first, first + count) of source and hands each block,
// mixed to mono, to take with the number of its first frame. noErr, the
// source's failure, or userCanceledErr when stop said so.
OSErr ReadMonoBlocks(SoundSource& source, std::int64_t first, std::int64_t count, const StopFn& stop,
                     const std::function<void(std::int64_t frame, std::span<const float> mono)>& take);

}  // namespace media
