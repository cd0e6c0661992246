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
// What opening and counting a stream learned: fixed once its source is made,
// and shared by the source and its twins.
struct StreamIndex {
  enum class SeekBy { bytes, timestamps, none };

  MediaInput input;  // the same open file, a path, or the same bytes in memory
  std::int32_t rate = 0;
  std::int32_t channels = 0;
  std::int64_t frames = 0;
  LengthMethod counted;
  std::string codec;
  AVCodecID codecId = AV_CODEC_ID_NONE;
  SeekBy seekBy = SeekBy::none;
  bool framesByTimestamp = false;  // timestamps count samples; no index needed
  bool confirmTimestamps = false;  // a frame is placed only where the next frame's timestamp confirms it
  // Parts of the stream decode at other rates: each is brought to rate as it
  // is decoded, and spans are read from the start.
  bool mixedRates = false;
  std::vector<SeekPoint> seekPoints;
  std::int64_t preroll = 0;    // frames decoded and dropped before a span reached by seeking
  std::int64_t startTime = 0;  // the stream's first timestamp
  AVRational timeBase{1, 1};
};

class DecodedSource final : public SoundSource {
 public:
  using SeekBy = StreamIndex::SeekBy;

  // Measures the file whose decoder probe has open (freshly) and makes the
  // source over it.
  static MediaResult<std::unique_ptr<DecodedSource>> Create(MediaInput from, const DecodeOptions& options,
                                                            FrameDecoder& probe);
  // A reader of the stream that index describes, decoding on decoderThreads
  // threads (0 lets FFmpeg pick); a twin fails a span it cannot reach by
  // seeking.
  DecodedSource(std::shared_ptr<const StreamIndex> index, int decoderThreads, bool twin);

  std::int32_t Rate() const override { return index_->rate; }
  std::int32_t Channels() const override { return index_->channels; }
  std::int64_t Frames() const override { return index_->frames; }
  std::string_view CodecName() const override { return index_->codec; }
  LengthMethod HowCounted() const override { return index_->counted; }
  OSErr BeginSpan(std::int64_t start, std::int64_t count) override;
  std::expected<std::size_t, OSErr> Read(std::span<float> out) override;
  std::expected<std::size_t, OSErr> ReadMono(std::span<float> mono) override;
  std::unique_ptr<SoundSource> Twin() const override;
  bool ReadsAheadWell() const override { return true; }
  bool SeeksDirectly() const override { return index_->seekBy != SeekBy::none; }

 private:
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

  const std::shared_ptr<const StreamIndex> index_;
  const int decoderThreads_;      // as for OpenDecoder: 0 lets FFmpeg pick
  const bool twin_;
  std::int64_t unconfirmedEnd_ = -1;  // after a seek: where the last frame ends by its own timestamp
  // Where parts of the stream decode at other rates: each brought to the
  // stream's rate as it is decoded.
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

  auto index = std::make_shared<StreamIndex>();
  index->input = std::move(from);
  index->rate = par.sample_rate;
  index->channels = par.ch_layout.nb_channels;
  index->codec = avcodec_get_name(par.codec_id);
  index->codecId = par.codec_id;
  index->timeBase = stream.time_base;
  index->startTime = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;

  // The count may open the file again: probe's stream is not read after it.
  LengthCount count;
  const std::optional<CountCache::Key> key = CountCache::KeyOf(index->input, options.countByDecoding);
  if (std::optional<LengthCount> known = key ? Counts().Find(*key) : std::nullopt) {
    count = std::move(*known);
  } else {
    auto counted = CountFrames(index->input, probe, index->rate, options.countByDecoding);
    if (!counted) return std::unexpected(MediaError{counted.error(), {}});
    count = std::move(*counted);
    if (key) Counts().Keep(*key, count);
  }
  index->frames = count.frames;
  index->counted = count.method;
  index->mixedRates = count.mixedRates;
  // Parts at other rates are placed by reading from the start, and so is
  // every span of Opus coded for speech, whose decoder never settles after a
  // seek to what a decode from the start holds.
  if (!count.mixedRates && !count.opusSpeech) {
    index->seekPoints = std::move(count.seekPoints);
    index->framesByTimestamp = count.framesByTimestamp && FinerThanASample(index->timeBase, index->rate);
    index->confirmTimestamps = count.confirmTimestamps;
  }
  if (!index->seekPoints.empty()) {
    index->seekBy = count.keysAreBytes ? SeekBy::bytes : SeekBy::timestamps;
  } else if (index->framesByTimestamp) {
    index->seekBy = SeekBy::timestamps;
  }
  // Lossless packets decode alone; lossy decoders need the frames before
  // (overlapping transforms, the MP3 bit reservoir) to settle: 200 ms, and
  // at least a few packets; Opus a second.
  if (!IsLosslessCodec(index->codecId)) {
    index->preroll = std::max<std::int64_t>(index->rate / 5, 4 * count.longestPacket);
    // Opus's energy and pitch state settles more slowly after a seek: with
    // 200 ms its first samples can still differ by tens of 16-bit steps.
    if (index->codecId == AV_CODEC_ID_OPUS) index->preroll = std::max<std::int64_t>(index->preroll, index->rate);
  }
  // Where a frame's timestamp holds only once the next one confirms it, the
  // seek lands a few frames early even for a lossless coding.
  if (index->confirmTimestamps) index->preroll = std::max(index->preroll, 4 * count.longestPacket);
  return std::make_unique<DecodedSource>(std::move(index), 0, false);
}

DecodedSource::DecodedSource(std::shared_ptr<const StreamIndex> index, int decoderThreads, bool twin)
    : index_(std::move(index)), decoderThreads_(decoderThreads), twin_(twin) {
  if (index_->mixedRates) parts_.emplace(index_->rate, index_->channels);
}

std::unique_ptr<SoundSource> DecodedSource::Twin() const {
  // The decoders whose spans after a seek match a decode from the start to
  // the bit once their pre-roll is dropped: their state is the last frames'
  // overlap and bits, which the pre-roll rebuilds. Opus settles only to
  // within a float rounding, which can change a 16-bit sample, and AAC's
  // noise substitution draws from a generator that runs from the start.
  const AVCodecID codec = index_->codecId;
  const bool exact = IsLosslessCodec(codec) || codec == AV_CODEC_ID_MP3 || codec == AV_CODEC_ID_VORBIS;
  // Twins reach their parts by seeking, so only a source with an index.
  if (!exact || index_->seekBy == SeekBy::none) return nullptr;
  // Twins decode side by side, one a thread: threads of their own would
  // only compete with one another. Its decoder opens with its first span.
  return std::make_unique<DecodedSource>(index_, 1, true);
}

OSErr DecodedSource::FromStart() {
  if (!decoder_ || !decoder_->Fresh()) {
    auto fresh = std::make_unique<FrameDecoder>();
    if (const OSErr err = fresh->Open(index_->input, decoderThreads_).code; err != noErr) return err;
    decoder_ = std::move(fresh);
  }
  nextPos_ = 0;
  positionKnown_ = true;
  if (parts_) parts_->Reset();
  partsFinished_ = false;
  return noErr;
}

OSErr DecodedSource::BeginSpan(std::int64_t start, std::int64_t count) {
  const FrameSpan span = ClampSpan(start, count, index_->frames);
  cursor_ = span.start;
  spanEnd_ = span.start + span.frames;
  pending_.clear();
  pendingOffset_ = 0;
  ended_ = false;
  if (span.frames == 0) return noErr;

  std::int64_t target = span.start - index_->preroll;
  // Frames near the end of an Ogg stream can agree with one another's
  // timestamps and still be stamped away from their samples (the demuxer
  // stamps the last pages from the stream's end): there a frame is placed
  // by counting on from frames before them, so the seek lands at least a few
  // seconds from the end.
  if (index_->confirmTimestamps) target = std::min(target, index_->frames - kLastPageReach * index_->rate);
  // A seek to the very start is not the same as a fresh decode (the first
  // frames come out differently), so spans near the start decode from it.
  if (target > 0 && index_->seekBy != SeekBy::none) {
    if (!decoder_) {
      auto opened = std::make_unique<FrameDecoder>();
      if (const OSErr err = opened->Open(index_->input, decoderThreads_).code; err != noErr) return err;
      decoder_ = std::move(opened);
    }
    if (index_->framesByTimestamp && index_->seekPoints.empty()) {
      const std::int64_t ts = index_->startTime + av_rescale_q(target, AVRational{1, index_->rate}, index_->timeBase);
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
    auto after = std::upper_bound(index_->seekPoints.begin(), index_->seekPoints.end(), target,
                                  [](std::int64_t frame, const SeekPoint& p) { return frame < p.frame; });
    const auto usable = static_cast<std::size_t>(after - index_->seekPoints.begin());
    if (usable >= 2) {
      const SeekPoint& point = index_->seekPoints[usable - 2];
      const bool moved = index_->seekBy == SeekBy::bytes ? decoder_->SeekToByte(point.key)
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
  if (index_->framesByTimestamp && index_->seekPoints.empty()) {
    // FLAC, Ogg: the timestamp is the number of the frame's first sample. A
    // seek that landed after the span's start leaves only a decode from the
    // start.
    const std::int64_t ts = frame.best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return false;
    const std::int64_t pos = av_rescale_q(ts - index_->startTime, index_->timeBase, AVRational{1, index_->rate});
    if (pos > cursor_) return false;
    if (index_->confirmTimestamps && pos != unconfirmedEnd_) {
      // Pre-roll until a frame starts where the one before it ends.
      unconfirmedEnd_ = pos + std::max(frame.nb_samples, 0);
      drop = true;
      return true;
    }
    nextPos_ = pos;
    positionKnown_ = true;
    return true;
  }
  const std::int64_t key = index_->seekBy == SeekBy::bytes ? frame.pkt_pos : frame.best_effort_timestamp;
  const auto last = index_->seekPoints.begin() + static_cast<std::ptrdiff_t>(lastUsablePoint_) + 1;
  const auto found = std::lower_bound(index_->seekPoints.begin(), last, key,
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
        nextPos_ += static_cast<std::int64_t>(pending_.size()) / index_->channels;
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
    if (!FrameToFloat(*frame, index_->channels, decoded)) {
      // A sample format this layer does not know: its time passes in silence.
      decoded.assign(static_cast<std::size_t>(std::max(frame->nb_samples, 0)) * static_cast<std::size_t>(index_->channels),
                     0.0f);
    }
    if (parts_) {
      const std::int32_t frameRate = frame->sample_rate > 0 ? frame->sample_rate : index_->rate;
      // The count refused such a stream; a file that changed since is refused too.
      if (!RateParts::Acceptable(frameRate, index_->rate)) return std::unexpected(badDataErr);
      pending_.clear();
      parts_->Add(native_.data(), static_cast<std::int64_t>(native_.size()) / index_->channels, frameRate, pending_);
      if (pending_.empty()) continue;
    }
    pendingPos_ = nextPos_;
    pendingOffset_ = 0;
    nextPos_ += static_cast<std::int64_t>(pending_.size()) / index_->channels;
    return true;
  }
}

template <typename Take, typename Silence>
std::expected<std::size_t, OSErr> DecodedSource::Deliver(std::size_t want, Take take, Silence silence) {
  const auto channels = static_cast<std::size_t>(index_->channels);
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
  const auto channels = static_cast<std::size_t>(index_->channels);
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
  const auto channels = static_cast<std::size_t>(index_->channels);
  return Deliver(
      mono.size(),
      [&](std::size_t at, const float* from, std::size_t n) { MixToMono(from, channels, mono.subspan(at, n)); },
      [&](std::size_t at, std::size_t n) { std::fill_n(mono.begin() + static_cast<std::ptrdiff_t>(at), n, 0.0f); });
}

}  // namespace media
