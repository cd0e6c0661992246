// The exact length of a sound track, in sample frames: what a decode from the
// start yields, cut to the stream's stated duration unless that duration was
// only estimated from the bit rate. Where every packet states how many
// samples it decodes to (MP3 and MPEG audio, AAC-LC, FLAC, PCM) the packets
// are counted instead of decoded, which yields the same number far faster.
// Either way the count notes where samples are: an index that ties a packet
// (by its byte position in raw streams, by its timestamp elsewhere) to the
// number of samples a decode from the start yields before it, so that a span
// is placed by the same count as the length. FLAC frames are numbered and Ogg
// pages carry the sample count they reach, so for those only the first
// frames and the last seconds are decoded. Lossy streams counted by their
// packets are decoded over their last seconds too (or whole, when short), so
// that a frame whose payload does not decode is not counted.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "av_input.h"
#include "av_owners.h"
#include "media/result_codes.h"
#include "media/sound_source.h"

namespace media {

class FrameDecoder;

// A packet whose first decoded sample is frame `frame` of a decode from the
// start. `key` names the packet: its byte position where the index is by
// byte, else its timestamp.
struct SeekPoint {
  std::int64_t key = 0;
  std::int64_t frame = 0;
};

struct LengthCount {
  std::int64_t frames = 0;
  // Ascending in both key and frame; empty where no index can be trusted
  // (keys that do not rise, packets without positions or timestamps).
  std::vector<SeekPoint> seekPoints;
  bool keysAreBytes = false;       // keys are byte positions, to seek to by byte
  bool framesByTimestamp = false;  // the timestamps themselves count samples (FLAC, Ogg)
  // A frame's timestamp holds only where the next frame's confirms it (Ogg:
  // a frame at a page boundary may be stamped ahead of its samples).
  bool confirmTimestamps = false;
  std::int64_t longestPacket = 0;  // frames of the longest packet counted
  // Parts of the stream decode at another rate than its first: frames counts
  // them as brought to that rate (RateParts), and no index is kept.
  bool mixedRates = false;
  // Opus coded for speech somewhere: no span can be reached by seeking, as
  // its decoder never settles after a seek (IsOpusSpeech).
  bool opusSpeech = false;
  LengthMethod method;
};

// Whether a raw stream's demuxer resumes cleanly after a seek to the byte
// position of one of its packets.
bool SeeksByByte(const AVFormatContext& input);

// FLAC and plain PCM: each packet decodes alone, without what came before.
bool IsLosslessCodec(AVCodecID id);

// Whether timestamps in timeBase can name each sample at rate; coarser ones
// (Matroska's milliseconds) cannot count samples, and round the durations.
bool FinerThanASample(AVRational timeBase, std::int32_t rate);

// Counts the frames of the sound track of the file, whose decoder (freshly
// opened) it reads, as a short chain of ways: by the container's clock, by
// the packets' headers, and by decoding every packet (the only way with
// forceDecoding); each way starts from a fresh decoder and either counts or
// says why not. ioErr when the file cannot be read.
std::expected<LengthCount, OSErr> CountFrames(const MediaInput& from, FrameDecoder& decoder, std::int32_t rate,
                                              bool forceDecoding);

}  // namespace media
