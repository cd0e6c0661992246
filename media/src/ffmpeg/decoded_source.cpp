#include "media/decoded_source.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "count_cache.h"
#include "frame_decoder.h"
#include "length_count.h"
#include "movie/frame_span.h"
#include "sample_convert.h"

namespace media {
namespace {

// The sound source of a file that FFmpeg decodes: measured exactly when it is
// opened, then read span by span. A span is reached by the cheapest way that
// keeps it sample-exact: a byte seek to a packet whose position the count
// noted (raw MP3, AAC and PCM streams), a timestamp seek where timestamps are
// as fine as the samples (FLAC, MP4, Ogg, ...), or else a decode from the
// start (Matroska's millisecond timestamps). After a seek, decoding starts
// a little before the span (the pre-roll) so that the decoder's state has
// settled when the span begins.
class DecodedSource final : public SoundSource {
 public:
  static OSErr Open(MediaInput from, const DecodeOptions& options, std::unique_ptr<DecodedSource>& source,
                    std::string& why);

  std::int32_t Rate() const override { return rate_; }
  std::int32_t Channels() const override { return channels_; }
  std::int64_t Frames() const override { return frames_; }
  std::string_view CodecName() const override { return codec_; }
  OSErr BeginSpan(std::int64_t start, std::int64_t count) override;
  std::expected<std::size_t, OSErr> Read(std::span<float> out) override;

 private:
  enum class SeekBy { bytes, timestamps, none };

  OSErr FromStart();
  std::expected<bool, OSErr> DecodeMore();

  MediaInput input_;
  std::int32_t rate_ = 0;
  std::int32_t channels_ = 0;
  std::int64_t frames_ = 0;
  std::string codec_;
  SeekBy seekBy_ = SeekBy::none;
  std::vector<SeekPoint> seekPoints_;
  std::int64_t preroll_ = 0;      // frames decoded and dropped before a span reached by seeking
  std::int64_t startTime_ = 0;    // the stream's first timestamp
  AVRational timeBase_{1, 1};

  std::unique_ptr<FrameDecoder> decoder_;
  std::int64_t cursor_ = 0;       // next frame to hand out
  std::int64_t spanEnd_ = 0;
  std::int64_t nextPos_ = 0;      // frame number of the next decoded sample
  bool positionKnown_ = true;     // false until the first frame after a timestamp seek
  std::int64_t expectedPacketPos_ = -1;  // after a byte seek: where its first packet must start
  bool ended_ = false;
  std::vector<float> pending_;    // decoded frames not yet handed out
  std::int64_t pendingPos_ = 0;   // frame number of pending_[0]
  std::size_t pendingOffset_ = 0; // frames of pending_ already used
};

MediaResult<std::unique_ptr<SoundSource>> OpenAsSource(MediaInput from, const DecodeOptions& options) {
  std::unique_ptr<DecodedSource> decoded;
  std::string why;
  const OSErr err = DecodedSource::Open(std::move(from), options, decoded, why);
  if (err != noErr) return std::unexpected(MediaError{err, std::move(why)});
  return decoded;
}

}  // namespace

MediaResult<std::unique_ptr<SoundSource>> OpenDecodedSource(const std::string& path, const DecodeOptions& options) {
  return OpenAsSource(MediaInput{path, nullptr}, options);
}

MediaResult<std::unique_ptr<SoundSource>> OpenDecodedSourceFromMemory(std::vector<std::uint8_t> bytes,
                                                                      const DecodeOptions& options) {
  return OpenAsSource(MediaInput{{}, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))}, options);
}

OSErr DecodedSource::Open(MediaInput from, const DecodeOptions& options, std::unique_ptr<DecodedSource>& source,
                          std::string& why) {
  source.reset();
  FrameDecoder probe;
  if (const OSErr err = probe.Open(from, &why); err != noErr) return err;
  const AVStream& stream = probe.Stream();
  const AVCodecParameters& par = *stream.codecpar;
  if (par.sample_rate <= 0 || par.ch_layout.nb_channels <= 0 || par.ch_layout.nb_channels > kMaxSourceChannels)
    return invalidMedia;

  auto made = std::make_unique<DecodedSource>();
  made->input_ = std::move(from);
  made->rate_ = par.sample_rate;
  made->channels_ = par.ch_layout.nb_channels;
  made->codec_ = avcodec_get_name(par.codec_id);
  made->timeBase_ = stream.time_base;
  made->startTime_ = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  const AVCodecID codecId = par.codec_id;
  const bool fineTimestamps = stream.time_base.num > 0 && stream.time_base.den > 0 &&
                              static_cast<std::int64_t>(stream.time_base.num) * made->rate_ <= stream.time_base.den;

  LengthCount count;
  const std::optional<CountCache::Key> key = CountCache::KeyOf(made->input_, options.countByDecoding);
  if (std::optional<LengthCount> known = key ? Counts().Find(*key) : std::nullopt) {
    count = std::move(*known);
  } else {
    if (const OSErr err = CountFrames(made->input_, probe, made->rate_, options.countByDecoding, count);
        err != noErr)
      return err;
    if (key) Counts().Keep(*key, count);
  }
  made->frames_ = count.frames;
  made->seekPoints_ = std::move(count.seekPoints);
  if (!made->seekPoints_.empty()) {
    made->seekBy_ = SeekBy::bytes;
  } else if (fineTimestamps) {
    made->seekBy_ = SeekBy::timestamps;
  }
  // Lossless packets decode alone; lossy decoders need the frames before
  // (overlapping transforms, the MP3 bit reservoir) to settle: 200 ms, and
  // at least a few packets.
  if (IsLosslessCodec(codecId)) {
    made->preroll_ = 0;
  } else {
    made->preroll_ = std::max<std::int64_t>(made->rate_ / 5, 4 * count.longestPacket);
  }
  source = std::move(made);
  return noErr;
}

OSErr DecodedSource::FromStart() {
  if (!decoder_ || !decoder_->Fresh()) {
    auto fresh = std::make_unique<FrameDecoder>();
    if (const OSErr err = fresh->Open(input_); err != noErr) return err;
    decoder_ = std::move(fresh);
  }
  nextPos_ = 0;
  positionKnown_ = true;
  expectedPacketPos_ = -1;
  return noErr;
}

OSErr DecodedSource::BeginSpan(std::int64_t start, std::int64_t count) {
  const FrameSpan span = ClampSpan(start, count, frames_);
  cursor_ = span.start;
  spanEnd_ = span.start + span.frames;
  pending_.clear();
  pendingOffset_ = 0;
  ended_ = false;
  if (span.frames == 0) return noErr;

  const std::int64_t target = span.start - preroll_;
  // A seek to the very start is not the same as a fresh decode (the first
  // frames come out differently), so spans near the start decode from it.
  if (target > 0 && seekBy_ != SeekBy::none) {
    if (!decoder_) {
      auto opened = std::make_unique<FrameDecoder>();
      if (const OSErr err = opened->Open(input_); err != noErr) return err;
      decoder_ = std::move(opened);
    }
    if (seekBy_ == SeekBy::bytes) {
      auto after = std::upper_bound(seekPoints_.begin(), seekPoints_.end(), target,
                                    [](std::int64_t frame, const SeekPoint& p) { return frame < p.frame; });
      if (after != seekPoints_.begin()) {
        const SeekPoint& point = *(after - 1);
        if (point.frame > 0 && decoder_->SeekToByte(point.pos)) {
          nextPos_ = point.frame;
          positionKnown_ = true;
          expectedPacketPos_ = point.pos;
          return noErr;
        }
      }
    } else {
      const std::int64_t ts = startTime_ + av_rescale_q(target, AVRational{1, rate_}, timeBase_);
      if (decoder_->SeekToTimestamp(ts)) {
        positionKnown_ = false;
        expectedPacketPos_ = -1;
        return noErr;
      }
    }
  }
  return FromStart();
}

std::expected<bool, OSErr> DecodedSource::DecodeMore() {
  // Each turn hands back a frame, ends, or falls back to a decode from the
  // start, which happens at most once (it leaves nothing left to check).
  for (;;) {
    auto next = decoder_->Next();
    if (!next) return std::unexpected(next.error());
    const AVFrame* frame = *next;
    if (frame == nullptr) return false;

    bool startOver = false;
    if (expectedPacketPos_ >= 0) {
      // The byte seek must have landed on the counted packet, or the frame
      // numbers from the count do not apply.
      startOver = decoder_->FirstPacketPos() != expectedPacketPos_;
      expectedPacketPos_ = -1;
    } else if (!positionKnown_) {
      // Placed by its timestamp; later frames follow on sample by sample. A
      // seek that landed after the span's start (or a frame without a
      // timestamp) leaves only a decode from the start.
      const std::int64_t ts = frame->best_effort_timestamp;
      const std::int64_t pos =
          ts == AV_NOPTS_VALUE ? cursor_ + 1 : av_rescale_q(ts - startTime_, timeBase_, AVRational{1, rate_});
      startOver = pos > cursor_;
      nextPos_ = pos;
      positionKnown_ = true;
    }
    if (startOver) {
      if (const OSErr err = FromStart(); err != noErr) return std::unexpected(err);
      continue;
    }

    if (!FrameToFloat(*frame, channels_, pending_)) {
      // A sample format this layer does not know: its time passes in silence.
      pending_.assign(static_cast<std::size_t>(std::max(frame->nb_samples, 0)) * static_cast<std::size_t>(channels_),
                      0.0f);
    }
    pendingPos_ = nextPos_;
    pendingOffset_ = 0;
    nextPos_ += std::max(frame->nb_samples, 0);
    return true;
  }
}

std::expected<std::size_t, OSErr> DecodedSource::Read(std::span<float> out) {
  const auto channels = static_cast<std::size_t>(channels_);
  const std::size_t want = out.size() / channels;
  std::size_t done = 0;
  while (done < want && cursor_ < spanEnd_) {
    const std::size_t have = pending_.size() / channels;
    if (pendingOffset_ >= have) {
      if (ended_ || !decoder_) break;
      auto more = DecodeMore();
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        ended_ = true;
        break;
      }
      continue;
    }
    const std::int64_t first = pendingPos_ + static_cast<std::int64_t>(pendingOffset_);
    const auto room = std::min<std::int64_t>(static_cast<std::int64_t>(want - done), spanEnd_ - cursor_);
    if (first < cursor_) {
      // Pre-roll, or the part of a frame before the span.
      pendingOffset_ += static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(have - pendingOffset_), cursor_ - first));
      continue;
    }
    if (first > cursor_) {
      // Only a timestamp that skipped ahead leaves a hole; it is silence.
      const auto n = static_cast<std::size_t>(std::min(first - cursor_, room));
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(done * channels), n * channels, 0.0f);
      done += n;
      cursor_ += static_cast<std::int64_t>(n);
      continue;
    }
    const auto n =
        static_cast<std::size_t>(std::min(static_cast<std::int64_t>(have - pendingOffset_), room));
    std::memcpy(out.data() + done * channels, pending_.data() + pendingOffset_ * channels,
                n * channels * sizeof(float));
    pendingOffset_ += n;
    done += n;
    cursor_ += static_cast<std::int64_t>(n);
  }
  return done;
}

}  // namespace media
