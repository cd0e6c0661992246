#include "media/decoded_source.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "count_cache.h"
#include "file_source.h"
#include "frame_decoder.h"
#include "length_count.h"
#include "common/frame_span.h"
#include "rate_parts.h"
#include "sample_convert.h"

namespace media {
namespace {

// Seconds from the end of an Ogg stream within which a seek does not land.
constexpr std::int64_t kLastPageReach = 3;

// The sound source of a file that FFmpeg decodes: measured exactly when it is
// opened, then read span by span. A span is placed by the same count as the
// length: the count's index ties packets to sample numbers, so a seek (by
// byte in raw streams, by timestamp elsewhere) goes to a point of the index a
// little before the span (the pre-roll, for the decoder's state to settle),
// and the first decoded frame that comes from a packet of the index says
// which sample it holds. FLAC's timestamps are sample numbers themselves.
// Where no index can be trusted, or a seek does not land on one of its
// packets, the span is decoded from the start.
class DecodedSource final : public SoundSource {
 public:
  // Measures the file whose decoder probe has open (freshly) and makes the
  // source over it.
  static MediaResult<std::unique_ptr<DecodedSource>> Create(MediaInput from, const DecodeOptions& options,
                                                            FrameDecoder& probe);

  std::int32_t Rate() const override { return rate_; }
  std::int32_t Channels() const override { return channels_; }
  std::int64_t Frames() const override { return frames_; }
  std::string_view CodecName() const override { return codec_; }
  LengthMethod HowCounted() const override { return counted_; }
  OSErr BeginSpan(std::int64_t start, std::int64_t count) override;
  std::expected<std::size_t, OSErr> Read(std::span<float> out) override;
  std::expected<std::size_t, OSErr> ReadMono(std::span<float> mono) override;
  std::unique_ptr<SoundSource> Twin() const override;
  bool ReadsAheadWell() const override { return true; }
  bool SeeksDirectly() const override { return seekBy_ != SeekBy::none; }

 private:
  enum class SeekBy { bytes, timestamps, none };

  // True once the frame is placed, or is to be dropped while the place is
  // still sought; false when only a decode from the start can place it.
  bool Place(const AVFrame& frame, bool& drop);

  OSErr FromStart();
  // Where a seek cannot place the span: a decode from the start, or for a
  // twin a failure, since a twin reads one part of many and decoding from
  // the start for each would take the square of the time.
  OSErr Unplaced() { return twin_ ? badDataErr : FromStart(); }
  std::expected<bool, OSErr> DecodeMore();
  // Hands on up to `want` frames of the span: take(done, from, n) takes n
  // decoded frames, interleaved, to frame `done` of the caller's buffer;
  // silence(done, n) fills n frames there with silence.
  template <typename Take, typename Silence>
  std::expected<std::size_t, OSErr> Deliver(std::size_t want, Take take, Silence silence);

  MediaInput input_;
  std::int32_t rate_ = 0;
  std::int32_t channels_ = 0;
  std::int64_t frames_ = 0;
  LengthMethod counted_;
  std::string codec_;
  AVCodecID codecId_ = AV_CODEC_ID_NONE;
  int decoderThreads_ = 0;        // as for OpenDecoder: 0 lets FFmpeg pick
  bool twin_ = false;
  SeekBy seekBy_ = SeekBy::none;
  bool framesByTimestamp_ = false;  // timestamps count samples; no index needed
  bool confirmTimestamps_ = false;  // a frame is placed only where the next frame's timestamp confirms it
  std::int64_t unconfirmedEnd_ = -1;  // after a seek: where the last frame ends by its own timestamp
  std::vector<SeekPoint> seekPoints_;
  std::int64_t preroll_ = 0;      // frames decoded and dropped before a span reached by seeking
  std::int64_t startTime_ = 0;    // the stream's first timestamp
  AVRational timeBase_{1, 1};
  // Set where parts of the stream decode at another rate: each is brought
  // to rate_ as it is decoded, and spans are read from the start.
  std::optional<RateParts> parts_;
  bool partsFinished_ = false;    // the last part's frames were handed on at the end
  std::vector<float> native_;     // a frame at its own rate, on its way to parts_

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

FileTrack OpenTrackOf(MediaInput from, const DecodeOptions& options) {
  FrameDecoder probe;
  if (MediaError error = probe.Open(from); !error.ok()) {
    // The demuxer that found no sound in a file tells a picture from a
    // silent film (nothing made in memory is a picture).
    const bool still = error.code == invalidTrack && from.file && HoldsStillPicture(probe.Input());
    return {std::unexpected(std::move(error)), still};
  }
  auto made = DecodedSource::Create(std::move(from), options, probe);
  if (!made) return {std::unexpected(std::move(made.error()))};
  return {std::move(*made)};
}

}  // namespace

MediaResult<std::unique_ptr<SoundSource>> OpenDecodedSource(const std::string& path, const DecodeOptions& options) {
  return std::move(OpenTrackOf(MediaInput{path, nullptr, nullptr}, options).source);
}

MediaResult<std::unique_ptr<SoundSource>> OpenDecodedSourceFromMemory(std::vector<std::uint8_t> bytes,
                                                                      const DecodeOptions& options) {
  return std::move(
      OpenTrackOf(MediaInput{{}, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), nullptr}, options)
          .source);
}

FileTrack OpenFileTrack(const std::string& path, std::shared_ptr<const filesafe::OpenedFile> file,
                        const DecodeOptions& options) {
  return OpenTrackOf(MediaInput{path, nullptr, std::move(file)}, options);
}

MediaResult<std::unique_ptr<DecodedSource>> DecodedSource::Create(MediaInput from, const DecodeOptions& options,
                                                                  FrameDecoder& probe) {
  const AVStream& stream = probe.Stream();
  const AVCodecParameters& par = *stream.codecpar;
  if (par.sample_rate <= 0 || par.ch_layout.nb_channels <= 0 || par.ch_layout.nb_channels > kMaxSourceChannels)
    return std::unexpected(MediaError{invalidMedia, {}});

  auto made = std::make_unique<DecodedSource>();
  made->input_ = std::move(from);
  made->rate_ = par.sample_rate;
  made->channels_ = par.ch_layout.nb_channels;
  made->codec_ = avcodec_get_name(par.codec_id);
  made->timeBase_ = stream.time_base;
  made->startTime_ = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  const AVCodecID codecId = par.codec_id;
  made->codecId_ = codecId;
  const bool fineTimestamps = stream.time_base.num > 0 && stream.time_base.den > 0 &&
                              static_cast<std::int64_t>(stream.time_base.num) * made->rate_ <= stream.time_base.den;

  LengthCount count;
  const std::optional<CountCache::Key> key = CountCache::KeyOf(made->input_, options.countByDecoding);
  if (std::optional<LengthCount> known = key ? Counts().Find(*key) : std::nullopt) {
    count = std::move(*known);
  } else {
    if (const OSErr err = CountFrames(made->input_, probe, made->rate_, options.countByDecoding, count);
        err != noErr)
      return std::unexpected(MediaError{err, {}});
    if (key) Counts().Keep(*key, count);
  }
  made->frames_ = count.frames;
  made->counted_ = count.method;
  made->seekPoints_ = std::move(count.seekPoints);
  made->framesByTimestamp_ = count.framesByTimestamp && fineTimestamps;
  made->confirmTimestamps_ = count.confirmTimestamps;
  if (count.mixedRates) made->parts_.emplace(made->rate_, made->channels_);
  // Parts at other rates are placed by reading from the start, and so is
  // every span of Opus coded for speech, whose decoder never settles after a
  // seek to what a decode from the start holds.
  if (count.mixedRates || count.opusSpeech) {
    made->seekPoints_.clear();
    made->framesByTimestamp_ = false;
    made->confirmTimestamps_ = false;
  }
  if (!made->seekPoints_.empty()) {
    made->seekBy_ = count.keysAreBytes ? SeekBy::bytes : SeekBy::timestamps;
  } else if (made->framesByTimestamp_) {
    made->seekBy_ = SeekBy::timestamps;
  }
  // Lossless packets decode alone; lossy decoders need the frames before
  // (overlapping transforms, the MP3 bit reservoir) to settle: 200 ms, and
  // at least a few packets; Opus a second.
  if (IsLosslessCodec(codecId)) {
    made->preroll_ = 0;
  } else {
    made->preroll_ = std::max<std::int64_t>(made->rate_ / 5, 4 * count.longestPacket);
    // Opus's energy and pitch state settles more slowly after a seek: with
    // 200 ms its first samples can still differ by tens of 16-bit steps.
    if (codecId == AV_CODEC_ID_OPUS) made->preroll_ = std::max<std::int64_t>(made->preroll_, made->rate_);
  }
  // Where a frame's timestamp holds only once the next one confirms it, the
  // seek lands a few frames early even for a lossless coding.
  if (made->confirmTimestamps_) made->preroll_ = std::max(made->preroll_, 4 * count.longestPacket);
  return made;
}

std::unique_ptr<SoundSource> DecodedSource::Twin() const {
  // The decoders whose spans after a seek match a decode from the start to
  // the bit once their pre-roll is dropped: their state is the last frames'
  // overlap and bits, which the pre-roll rebuilds. Opus settles only to
  // within a float rounding, which can change a 16-bit sample, and AAC's
  // noise substitution draws from a generator that runs from the start.
  const bool exact =
      IsLosslessCodec(codecId_) || codecId_ == AV_CODEC_ID_MP3 || codecId_ == AV_CODEC_ID_VORBIS;
  // Twins reach their parts by seeking, so only a source with an index.
  if (!exact || seekBy_ == SeekBy::none) return nullptr;
  auto twin = std::make_unique<DecodedSource>();
  twin->input_ = input_;  // the same open file, a path, or the same bytes in memory
  twin->rate_ = rate_;
  twin->channels_ = channels_;
  twin->frames_ = frames_;
  twin->counted_ = counted_;
  twin->codec_ = codec_;
  twin->codecId_ = codecId_;
  twin->seekBy_ = seekBy_;
  twin->framesByTimestamp_ = framesByTimestamp_;
  twin->confirmTimestamps_ = confirmTimestamps_;
  twin->seekPoints_ = seekPoints_;
  twin->preroll_ = preroll_;
  twin->startTime_ = startTime_;
  twin->timeBase_ = timeBase_;
  // Twins decode side by side, one a thread: threads of their own would
  // only compete with one another.
  twin->decoderThreads_ = 1;
  twin->twin_ = true;
  return twin;  // its decoder opens with its first span
}

OSErr DecodedSource::FromStart() {
  if (!decoder_ || !decoder_->Fresh()) {
    auto fresh = std::make_unique<FrameDecoder>();
    if (const OSErr err = fresh->Open(input_, decoderThreads_).code; err != noErr) return err;
    decoder_ = std::move(fresh);
  }
  nextPos_ = 0;
  positionKnown_ = true;
  if (parts_) parts_->Reset();
  partsFinished_ = false;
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

  std::int64_t target = span.start - preroll_;
  // Frames near the end of an Ogg stream can agree with one another's
  // timestamps and still be stamped away from their samples (the demuxer
  // stamps the last pages from the stream's end): there a frame is placed
  // by counting on from frames before them, so the seek lands at least a few
  // seconds from the end.
  if (confirmTimestamps_) target = std::min(target, frames_ - kLastPageReach * rate_);
  // A seek to the very start is not the same as a fresh decode (the first
  // frames come out differently), so spans near the start decode from it.
  if (target > 0 && seekBy_ != SeekBy::none) {
    if (!decoder_) {
      auto opened = std::make_unique<FrameDecoder>();
      if (const OSErr err = opened->Open(input_, decoderThreads_).code; err != noErr) return err;
      decoder_ = std::move(opened);
    }
    if (framesByTimestamp_ && seekPoints_.empty()) {
      const std::int64_t ts = startTime_ + av_rescale_q(target, AVRational{1, rate_}, timeBase_);
      if (decoder_->SeekToTimestamp(ts)) {
        positionKnown_ = false;
        unconfirmedEnd_ = -1;
        return noErr;
      }
      return Unplaced();
    }
    // The last point that leaves the pre-roll before the span; the seek goes
    // one point further back, as a decoder may make no sound of the first
    // packet after a seek (Vorbis), and any point up to this one places the
    // frames.
    auto after = std::upper_bound(seekPoints_.begin(), seekPoints_.end(), target,
                                  [](std::int64_t frame, const SeekPoint& p) { return frame < p.frame; });
    const auto usable = static_cast<std::size_t>(after - seekPoints_.begin());
    if (usable >= 2) {
      const SeekPoint& point = seekPoints_[usable - 2];
      const bool moved = seekBy_ == SeekBy::bytes ? decoder_->SeekToByte(point.key)
                                                  : decoder_->SeekToTimestamp(point.key);
      if (moved) {
        positionKnown_ = false;
        lastUsablePoint_ = usable - 1;
        return noErr;
      }
    }
  }
  return target > 0 ? Unplaced() : FromStart();
}

bool DecodedSource::Place(const AVFrame& frame, bool& drop) {
  drop = false;
  if (framesByTimestamp_ && seekPoints_.empty()) {
    // FLAC, Ogg: the timestamp is the number of the frame's first sample. A
    // seek that landed after the span's start leaves only a decode from the
    // start.
    const std::int64_t ts = frame.best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return false;
    const std::int64_t pos = av_rescale_q(ts - startTime_, timeBase_, AVRational{1, rate_});
    if (pos > cursor_) return false;
    if (confirmTimestamps_ && pos != unconfirmedEnd_) {
      // Pre-roll until a frame starts where the one before it ends.
      unconfirmedEnd_ = pos + std::max(frame.nb_samples, 0);
      drop = true;
      return true;
    }
    nextPos_ = pos;
    positionKnown_ = true;
    return true;
  }
  const std::int64_t key = seekBy_ == SeekBy::bytes ? frame.pkt_pos : frame.best_effort_timestamp;
  const auto last = seekPoints_.begin() + static_cast<std::ptrdiff_t>(lastUsablePoint_) + 1;
  const auto found = std::lower_bound(seekPoints_.begin(), last, key,
                                      [](const SeekPoint& p, std::int64_t k) { return p.key < k; });
  if (found != last && found->key == key) {
    nextPos_ = found->frame;
    positionKnown_ = true;
    return true;
  }
  // Before the points that may place it (or from a packet between points):
  // pre-roll to drop. Past them, or with no name at all, nothing can.
  if (key == AV_NOPTS_VALUE || key < 0 || found == last) return false;
  drop = true;
  return true;
}

std::expected<bool, OSErr> DecodedSource::DecodeMore() {
  // Each turn hands back a frame, ends, or falls back to a decode from the
  // start, which happens at most once (it leaves nothing left to check).
  for (;;) {
    auto next = decoder_->Next();
    if (!next) return std::unexpected(next.error());
    const AVFrame* frame = *next;
    if (frame == nullptr) {
      if (parts_ && positionKnown_ && !partsFinished_) {
        // What is left of the last part at another rate.
        partsFinished_ = true;
        pending_.clear();
        parts_->Finish(pending_);
        if (pending_.empty()) return false;
        pendingPos_ = nextPos_;
        pendingOffset_ = 0;
        nextPos_ += static_cast<std::int64_t>(pending_.size()) / channels_;
        return true;
      }
      if (positionKnown_) return false;
      // The end came before any frame could be placed.
      if (const OSErr err = Unplaced(); err != noErr) return std::unexpected(err);
      continue;
    }

    if (!positionKnown_) {
      bool drop = false;
      if (!Place(*frame, drop)) {
        if (const OSErr err = Unplaced(); err != noErr) return std::unexpected(err);
        continue;
      }
      if (drop) continue;
    }

    std::vector<float>& decoded = parts_ ? native_ : pending_;
    if (!FrameToFloat(*frame, channels_, decoded)) {
      // A sample format this layer does not know: its time passes in silence.
      decoded.assign(static_cast<std::size_t>(std::max(frame->nb_samples, 0)) * static_cast<std::size_t>(channels_),
                     0.0f);
    }
    if (parts_) {
      const std::int32_t frameRate = frame->sample_rate > 0 ? frame->sample_rate : rate_;
      // The count refused such a stream; a file that changed since is refused too.
      if (!RateParts::Acceptable(frameRate, rate_)) return std::unexpected(badDataErr);
      pending_.clear();
      parts_->Add(native_.data(), static_cast<std::int64_t>(native_.size()) / channels_, frameRate, pending_);
      if (pending_.empty()) continue;
    }
    pendingPos_ = nextPos_;
    pendingOffset_ = 0;
    nextPos_ += static_cast<std::int64_t>(pending_.size()) / channels_;
    return true;
  }
}

template <typename Take, typename Silence>
std::expected<std::size_t, OSErr> DecodedSource::Deliver(std::size_t want, Take take, Silence silence) {
  const auto channels = static_cast<std::size_t>(channels_);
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
      silence(done, n);
      done += n;
      cursor_ += static_cast<std::int64_t>(n);
      continue;
    }
    const auto n =
        static_cast<std::size_t>(std::min(static_cast<std::int64_t>(have - pendingOffset_), room));
    take(done, pending_.data() + pendingOffset_ * channels, n);
    pendingOffset_ += n;
    done += n;
    cursor_ += static_cast<std::int64_t>(n);
  }
  return done;
}

std::expected<std::size_t, OSErr> DecodedSource::Read(std::span<float> out) {
  const auto channels = static_cast<std::size_t>(channels_);
  return Deliver(
      out.size() / channels,
      [&](std::size_t at, const float* from, std::size_t n) {
        std::copy_n(from, n * channels, out.begin() + static_cast<std::ptrdiff_t>(at * channels));
      },
      [&](std::size_t at, std::size_t n) {
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at * channels), n * channels, 0.0f);
      });
}

std::expected<std::size_t, OSErr> DecodedSource::ReadMono(std::span<float> mono) {
  const auto channels = static_cast<std::size_t>(channels_);
  return Deliver(
      mono.size(),
      [&](std::size_t at, const float* from, std::size_t n) { MixToMono(from, channels, mono.subspan(at, n)); },
      [&](std::size_t at, std::size_t n) { std::fill_n(mono.begin() + static_cast<std::ptrdiff_t>(at), n, 0.0f); });
}

}  // namespace media
