// The sound source of a file that FFmpeg decodes: measured exactly when it is
// opened, then read span by span. A span is placed by the same count as the
// length: the count's index ties packets to sample numbers, so a seek (by
// byte in raw streams, by timestamp elsewhere) goes to a point of the index a
// little before the span (the pre-roll, for the decoder's state to settle),
// and the first decoded frame that comes from a packet of the index says
// which sample it holds. FLAC's timestamps are sample numbers themselves.
// Where no index can be trusted, or a seek does not land on one of its
// packets, the span is decoded from the start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame_decoder.h"
#include "length_count.h"
#include "media/sound_source.h"

namespace media {

class DecodedSource final : public SoundSource {
 public:
  static OSErr Open(MediaInput from, const DecodeOptions& options, std::unique_ptr<DecodedSource>& source);

  std::int32_t Rate() const override { return rate_; }
  std::int32_t Channels() const override { return channels_; }
  std::int64_t Frames() const override { return frames_; }
  std::string_view CodecName() const override { return codec_; }
  OSErr BeginSpan(std::int64_t start, std::int64_t count) override;
  std::expected<std::size_t, OSErr> Read(std::span<float> out) override;

 private:
  enum class SeekBy { bytes, timestamps, none };

  // True once the frame is placed, or is to be dropped while the place is
  // still sought; false when only a decode from the start can place it.
  bool Place(const AVFrame& frame, bool& drop);

  OSErr FromStart();
  std::expected<bool, OSErr> DecodeMore();

  MediaInput input_;
  std::int32_t rate_ = 0;
  std::int32_t channels_ = 0;
  std::int64_t frames_ = 0;
  std::string codec_;
  SeekBy seekBy_ = SeekBy::none;
  bool framesByTimestamp_ = false;  // timestamps count samples; no index needed
  std::vector<SeekPoint> seekPoints_;
  std::int64_t preroll_ = 0;      // frames decoded and dropped before a span reached by seeking
  std::int64_t startTime_ = 0;    // the stream's first timestamp
  AVRational timeBase_{1, 1};

  std::unique_ptr<FrameDecoder> decoder_;
  std::int64_t cursor_ = 0;       // next frame to hand out
  std::int64_t spanEnd_ = 0;
  std::int64_t nextPos_ = 0;      // frame number of the next decoded sample
  bool positionKnown_ = true;     // false after a seek until a frame is placed
  std::size_t lastUsablePoint_ = 0;  // after a seek: the last point that still leaves the pre-roll
  bool ended_ = false;
  std::vector<float> pending_;    // decoded frames not yet handed out
  std::int64_t pendingPos_ = 0;   // frame number of pending_[0]
  std::size_t pendingOffset_ = 0; // frames of pending_ already used
};

}  // namespace media
