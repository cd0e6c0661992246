// The exact length of a sound track, in sample frames: what a decode from the
// start yields, cut to the stream's stated duration unless that duration was
// only estimated from the bit rate. Where every packet states how many
// samples it decodes to (MP3 and MPEG audio, AAC-LC, FLAC, PCM) the packets
// are counted instead of decoded, which yields the same number far faster;
// that count also gives an exact index of packet positions to seek by. FLAC
// frames are numbered, so for FLAC only the last seconds are decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "av_input.h"
#include "av_owners.h"
#include "media/sound_movie.h"

namespace media {

class FrameDecoder;

// A packet at byte `pos` whose first decoded sample is frame `frame` of a
// decode from the start.
struct SeekPoint {
  std::int64_t pos = 0;
  std::int64_t frame = 0;
};

struct LengthCount {
  std::int64_t frames = 0;
  std::vector<SeekPoint> seekPoints;  // ascending; only where seeking by byte is reliable
  std::int64_t longestPacket = 0;     // frames of the longest packet counted
};

// FLAC and plain PCM: each packet decodes alone, without what came before.
bool IsLosslessCodec(AVCodecID id);

// Counts the frames of the sound track of the file, whose decoder (freshly opened)
// it reads to the end, reopening it if it must start over. ioErr when the file
// cannot be read.
OSErr CountFrames(const MediaInput& from, FrameDecoder& decoder, std::int32_t rate, bool forceDecoding,
                  LengthCount& count);

}  // namespace media
