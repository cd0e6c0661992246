// Decoded frames as interleaved float samples, whatever sample format and
// layout the decoder chose.
#pragma once

#include <vector>

#include "av_owners.h"

namespace media {

// Replaces `out` with the frame's samples, `channels` a frame, interleaved, full
// scale at +-1.0. A frame with another channel count than the stream's (some
// streams change mid-way) is fitted: a mono target gets the mean of the
// frame's channels, other targets repeat the frame's channels in turn. False
// for a sample format this does not know; `out` is then empty.
bool FrameToFloat(const AVFrame& frame, int channels, std::vector<float>& out);

}  // namespace media
