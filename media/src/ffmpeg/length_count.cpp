#include "length_count.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <expected>
#include <optional>
#include <utility>
#include <vector>
#include <span>
#include <string_view>

#include "av_input.h"
#include "frame_decoder.h"
#include "packet_reader.h"
#include "rate_parts.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace media {
namespace {

// A seek point every this many packets: a fine enough grid (an MP3 packet is
// 26 ms) at a few kilobytes an hour of sound.
constexpr std::int64_t kPacketsPerSeekPoint = 8;

// A lossy stream counted by its packets is decoded whole when it is shorter
// than this (it takes a moment), and otherwise decoded over its last seconds
// to see where its sound really ends.
constexpr std::int64_t kDecodeBelowSeconds = 30;
constexpr std::int64_t kTailCheckSeconds = 2;

// The ways of counting, and the checks that give a faster way up, as
// HowCounted names them.
constexpr std::string_view kByClock = "container clock";
constexpr std::string_view kByPackets = "packet headers";
constexpr std::string_view kByDecoding = "full decode";
constexpr std::string_view kHeadUnstamped = "a frame near the start has no timestamp";
constexpr std::string_view kHeadBehind = "a frame near the start is stamped behind its samples";
constexpr std::string_view kHeadDisagrees = "the timestamps near the start disagree with the samples";
constexpr std::string_view kNoStatedLength = "no stated length to find the last seconds by";
constexpr std::string_view kTooShortForTail = "too short to seek to its last seconds";
constexpr std::string_view kTailSeekFails = "the last seconds cannot be sought";
constexpr std::string_view kTailUnstamped = "a frame of the last seconds has no timestamp or lies before the start";
constexpr std::string_view kTailBehind = "a frame of the last seconds is stamped behind its samples";
constexpr std::string_view kTailDisagrees = "the timestamps of the last seconds disagree with the samples";
constexpr std::string_view kTailSilent = "the last seconds make no sound";
constexpr std::string_view kTailBeforeSought = "the last seconds end before the point sought";
constexpr std::string_view kNoDuration = "a packet states no duration";
constexpr std::string_view kOffClock = "a packet's timestamp is not where the packets before it end";
constexpr std::string_view kPartFrames = "a packet's duration is no whole number of frames";
constexpr std::string_view kShortLossy = "a lossy sound under 30 s is decoded whole";
constexpr std::string_view kNoPointBeforeTail = "no index point before the last seconds";
constexpr std::string_view kTailOtherRate = "the last seconds decode at another rate";
constexpr std::string_view kSilentBeforeSound = "a packet that makes no sound comes before others that do";

// A way of counting gives up: `why` names the check, for HowCounted.
bool GiveUp(LengthCount& count, std::string_view why) {
  count.method.fallback = why;
  return false;
}

bool IsPlainPcm(AVCodecID id) {
  static constexpr std::array kPcm = {
      AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_U16LE, AV_CODEC_ID_PCM_U16BE,
      AV_CODEC_ID_PCM_S8,    AV_CODEC_ID_PCM_U8,    AV_CODEC_ID_PCM_MULAW, AV_CODEC_ID_PCM_ALAW,
      AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_U32LE, AV_CODEC_ID_PCM_U32BE,
      AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_U24LE, AV_CODEC_ID_PCM_U24BE,
      AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F64BE, AV_CODEC_ID_PCM_F64LE,
      AV_CODEC_ID_PCM_S64LE, AV_CODEC_ID_PCM_S64BE, AV_CODEC_ID_PCM_F16LE, AV_CODEC_ID_PCM_F24LE,
  };
  return std::find(kPcm.begin(), kPcm.end(), id) != kPcm.end();
}


// Codecs whose packets each decode to the number of samples the packet's
// duration states, with the trims the demuxer attaches as the only exception.
bool PacketsTellSampleCounts(const AVStream& stream, std::int32_t rate) {
  // Timestamps coarser than a sample (Matroska's milliseconds) round the
  // durations.
  if (!FinerThanASample(stream.time_base, rate)) return false;
  const AVCodecParameters& par = *stream.codecpar;
  switch (par.codec_id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
      return true;
    case AV_CODEC_ID_AAC:
      // Plain AAC decodes 1024 samples a packet; HE-AAC doubles its rate
      // inside the decoder, so its packets are not trusted.
      return par.profile == FF_PROFILE_AAC_LOW;
    default:
      return IsLosslessCodec(par.codec_id);
  }
}

// Builds the index, a point every few packets, and gives it up for good at
// the first key that does not rise: such keys cannot name a packet.
class IndexBuilder {
 public:
  explicit IndexBuilder(std::vector<SeekPoint>& points) : points_(points) {}

  void Add(std::int64_t key, std::int64_t frame) {
    if (!trusted_) return;
    if (key < 0 || key == AV_NOPTS_VALUE || (!points_.empty() && key <= points_.back().key)) {
      Distrust();
      return;
    }
    points_.push_back({key, frame});
  }
  void Distrust() {
    trusted_ = false;
    points_.clear();
    points_.shrink_to_fit();
  }

 private:
  std::vector<SeekPoint>& points_;
  bool trusted_ = true;
};

// Whether the decoder makes sound of the packet at all. The MPEG audio
// decoder refuses a packet that does not start with a frame header (leading
// zero bytes aside), such as the tag and header frame of a second file
// joined on to the first; the AAC decoder refuses an ADTS frame cut short.
bool PacketDecodes(AVCodecID codec, const AVPacket& packet) {
  std::span<const std::uint8_t> data(packet.data, packet.data != nullptr ? static_cast<std::size_t>(packet.size) : 0);
  switch (codec) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3: {
      while (!data.empty() && data.front() == 0) data = data.subspan(1);
      if (data.size() < 4) return false;
      const std::uint32_t header = AV_RB32(data.data());
      return (header & 0xffe00000u) == 0xffe00000u && (header & (3u << 17)) != 0 &&
             (header & (0xfu << 12)) != (0xfu << 12) && (header & (3u << 10)) != (3u << 10);
    }
    case AV_CODEC_ID_AAC: {
      if (data.size() < 7 || data[0] != 0xff || (data[1] & 0xf0) != 0xf0) return true;
      const std::size_t frameLength = (static_cast<std::size_t>(data[3] & 3) << 11) |
                                      (static_cast<std::size_t>(data[4]) << 3) | (data[5] >> 5);
      return frameLength <= data.size();
    }
    default:
      return true;
  }
}

// The trims the demuxer attached to a packet (AV_PKT_DATA_SKIP_SAMPLES), if
// any: its start trim replaces the one still pending, and endTrim is set.
bool ReadTrims(const AVPacket& packet, std::int64_t& pendingSkip, std::int64_t& endTrim) {
  std::size_t sideSize = 0;
  const std::uint8_t* side = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
  if (side == nullptr || sideSize < 10) return false;
  pendingSkip = AV_RL32(side);
  endTrim = AV_RL32(side + 4);
  return true;
}

// What the decoder hands out of a packet of n frames, as libavcodec trims
// it: a start trim may run on into the following packets, an end trim
// applies only when it fits in what is left of its packet.
std::int64_t AfterTrims(std::int64_t n, std::int64_t& pendingSkip, std::int64_t endTrim) {
  const std::int64_t skipped = std::min(pendingSkip, n);
  pendingSkip -= skipped;
  n -= skipped;
  if (endTrim > 0 && endTrim <= n) n -= endTrim;
  return n;
}

// The packets of the last seconds of a count, with what each adds to it, so
// that a decode of the tail can take back those that make no sound.
class TailPackets {
 public:
  explicit TailPackets(std::int64_t frames) : frames_(frames) {}

  void Add(std::int64_t key, std::int64_t n) {
    packets_.push_back({key, n});
    held_ += n;
    while (packets_.size() > 1 && held_ - packets_.front().second >= frames_) {
      held_ -= packets_.front().second;
      packets_.pop_front();
    }
  }
  const std::deque<std::pair<std::int64_t, std::int64_t>>& Packets() const { return packets_; }

 private:
  std::int64_t frames_;
  std::int64_t held_ = 0;
  std::deque<std::pair<std::int64_t, std::int64_t>> packets_;  // key, frames
};

// Counts by reading packets, with the trims that the demuxer attaches applied
// as the decoder applies them, and notes the packets of the last seconds in
// `tail`. False when a packet does not state its duration, or its timestamp
// is not where the durations before it end (a stated duration that is
// rounded, a gap): the caller then decodes.
std::expected<bool, OSErr> CountPackets(FrameDecoder& decoder, std::int32_t rate, LengthCount& count,
                                        TailPackets& tail) {
  const AVFormatContext& input = decoder.Input();
  const AVStream& stream = decoder.Stream();
  count.keysAreBytes = SeeksByByte(input);
  IndexBuilder index(count.seekPoints);
  av::PacketPtr packet(av_packet_alloc());
  if (!packet) return std::unexpected(memFullErr);

  std::int64_t frames = 0;
  std::int64_t pendingSkip = 0;
  std::int64_t packets = 0;
  std::int64_t clock = AV_NOPTS_VALUE;  // where the next packet's timestamp should be
  PacketReader reader;
  for (;;) {
    const auto read = decoder.ReadPacket(reader, packet.get());
    if (!read) return std::unexpected(read.error());
    if (!*read) break;
    reader.Taken();
    if (packet->duration <= 0) return GiveUp(count, kNoDuration);
    if (packet->pts != AV_NOPTS_VALUE) {
      if (clock != AV_NOPTS_VALUE && packet->pts != clock) return GiveUp(count, kOffClock);
      clock = packet->pts + packet->duration;
    } else if (clock != AV_NOPTS_VALUE) {
      clock += packet->duration;
    }
    if (!PacketDecodes(stream.codecpar->codec_id, *packet)) {
      av_packet_unref(packet.get());
      continue;
    }
    // A duration that is no whole number of frames at the stream's rate
    // comes from a part at another rate: such a stream is decoded.
    std::int64_t n = av_rescale_q(packet->duration, stream.time_base, AVRational{1, rate});
    if (av_rescale_q(n, AVRational{1, rate}, stream.time_base) != packet->duration) return GiveUp(count, kPartFrames);
    std::int64_t discard = 0;
    const bool trimmed = ReadTrims(*packet, pendingSkip, discard);
    // Points go on packets that decode whole, away from the trims.
    const bool clean = !trimmed && pendingSkip == 0;
    if (clean && frames > 0 && packets % kPacketsPerSeekPoint == 0)
      index.Add(count.keysAreBytes ? packet->pos : packet->pts, frames);
    count.longestPacket = std::max(count.longestPacket, n);
    const std::int64_t made = AfterTrims(n, pendingSkip, discard);
    tail.Add(count.keysAreBytes ? packet->pos : packet->pts, made);
    frames += made;
    ++packets;
    av_packet_unref(packet.get());
  }
  count.frames = frames;
  return true;
}

// The codecs whose Ogg pages' granule positions count the samples that a
// decode yields, and whose packets FFmpeg's Ogg demuxer stamps with the
// first sample they make: the container's own clock, exact to the sample.
// (It stamps FLAC's packets with the sample their page ends on, and Speex's
// are not known to be right: those streams are decoded.)
bool OggClocked(const AVFormatContext& input, const AVStream& stream) {
  if (std::string_view(input.iformat->name) != "ogg") return false;
  const AVCodecID codec = stream.codecpar->codec_id;
  return codec == AV_CODEC_ID_VORBIS || codec == AV_CODEC_ID_OPUS;
}

// Plain PCM in a container that holds it as one run of bytes: the demuxer
// stamps each packet by where its bytes lie in the run, and a seek lands on
// the frame that a timestamp names, so the length needs no read of the
// samples themselves.
bool PcmRun(const AVFormatContext& input, const AVStream& stream) {
  static constexpr std::array<std::string_view, 4> kRuns = {"wav", "w64", "aiff", "au"};
  return IsPlainPcm(stream.codecpar->codec_id) &&
         std::find(kRuns.begin(), kRuns.end(), std::string_view(input.iformat->name)) != kRuns.end();
}

// Whether the stream's timestamps count its samples: FLAC frames carry the
// number of their first sample, Ogg pages the number of the last sample they
// complete, and plain PCM packets the place of their bytes. Timestamps
// coarser than a sample cannot.
bool TimestampsCountSamples(const AVFormatContext& input, const AVStream& stream, std::int32_t rate) {
  if (!FinerThanASample(stream.time_base, rate)) return false;
  return std::string_view(input.iformat->name) == "flac" || OggClocked(input, stream) || PcmRun(input, stream);
}

// Frames decoded from the start whose timestamps are checked against the
// samples decoded before them: about a second of sound.
constexpr int kHeadFrames = 48;

// Ogg's timestamps come from the pages' granule positions, but FFmpeg's Ogg
// demuxer now and then stamps a Vorbis packet at a page boundary ahead of
// where its samples are (by 448 at 44.1 kHz, where the block size switches);
// the frames around it are right. So a clock is trusted where nearly all of
// its frames agree with the samples counted, and none lags behind them.
struct ClockAgreement {
  int agree = 0;
  int ahead = 0;
  bool behind = false;

  void Note(std::int64_t stamped, std::int64_t counted) {
    if (stamped == counted) {
      ++agree;
    } else if (stamped > counted) {
      ++ahead;
    } else {
      behind = true;
    }
  }
  bool Trusted() const { return !behind && agree >= 2 && ahead * 4 <= agree; }
};

// Decodes the first frames of a fresh decoder and checks that their
// timestamps count what decodes from the very first sample (a stream whose
// first granule disagrees with its first packets does not). Notes the
// longest frame.
std::expected<bool, OSErr> HeadKeepsClock(FrameDecoder& decoder, std::int32_t rate, LengthCount& count) {
  const AVStream& stream = decoder.Stream();
  const AVRational tb = stream.time_base;
  const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  std::int64_t at = 0;
  ClockAgreement clock;
  for (int i = 0; i < kHeadFrames; ++i) {
    auto frame = decoder.Next();
    if (!frame) return std::unexpected(frame.error());
    if (*frame == nullptr) break;
    const std::int64_t ts = (*frame)->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return GiveUp(count, kHeadUnstamped);
    clock.Note(av_rescale_q(ts - start, tb, AVRational{1, rate}), at);
    at += std::max((*frame)->nb_samples, 0);
    count.longestPacket = std::max<std::int64_t>(count.longestPacket, (*frame)->nb_samples);
  }
  if (clock.behind) return GiveUp(count, kHeadBehind);
  if (!clock.Trusted()) return GiveUp(count, kHeadDisagrees);
  return true;
}

// Where a stream whose timestamps count samples ends: the last seconds are
// decoded, the first frame (in Ogg, the first whose timestamp the next one
// confirms) is placed by its timestamp and the samples from there on are added up, so a file cut short
// ends where its last whole frame does, and a frame that does not decode is
// not counted. The frames after it must keep to the clock, else it is not
// trusted (a last granule position that is absurd, pages out of order).
// False where this does not apply (no stated length to seek by, a short
// file, a seek that fails).
std::expected<bool, OSErr> CountTail(FrameDecoder& decoder, std::int32_t rate, bool ogg, LengthCount& count) {
  constexpr std::int64_t kTailSeconds = 2;
  const AVStream& stream = decoder.Stream();
  if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0) return GiveUp(count, kNoStatedLength);
  const AVRational tb = stream.time_base;
  const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  const std::int64_t tail = av_rescale_q(kTailSeconds * rate, AVRational{1, rate}, tb);
  if (stream.duration <= 2 * tail) return GiveUp(count, kTooShortForTail);
  if (!decoder.SeekToTimestamp(start + stream.duration - tail)) return GiveUp(count, kTailSeekFails);
  std::int64_t end = -1;
  std::int64_t previous = -1;  // where the frame before ends by its own timestamp, until placed
  ClockAgreement clock;
  for (;;) {
    auto frame = decoder.Next();
    if (!frame) return std::unexpected(frame.error());
    if (*frame == nullptr) break;
    const std::int64_t ts = (*frame)->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE || ts < start) return GiveUp(count, kTailUnstamped);
    const std::int64_t at = av_rescale_q(ts - start, tb, AVRational{1, rate});
    const std::int64_t n = std::max((*frame)->nb_samples, 0);
    count.longestPacket = std::max(count.longestPacket, n);
    if (end < 0) {
      if (!ogg || previous == at) end = at;
      previous = at + n;
      if (end < 0) continue;
    } else {
      clock.Note(at, end);
    }
    end += n;
  }
  if (end <= 0) return GiveUp(count, kTailSilent);
  if (clock.behind) return GiveUp(count, kTailBehind);
  if (clock.ahead * 4 > clock.agree) return GiveUp(count, kTailDisagrees);
  // A FLAC stream's stated length is its encoder's own count, from 0: last
  // seconds that end before the point sought are another stream's, joined
  // on and numbered from its own start. (An Ogg stream's packets were all
  // checked against its clock.)
  if (!ogg && end < av_rescale_q(stream.duration - tail, tb, AVRational{1, rate}))
    return GiveUp(count, kTailBeforeSought);
  count.frames = end;
  return true;
}

// Whether an Ogg stream's packets keep to its clock from the first page to
// the last: each packet stamped where the packets before it end. A granule
// position that jumps (streams cut and joined, a counter that restarts, a
// first page whose granule disagrees with its packets) moves every
// timestamp after it, which neither the first frames nor the last seconds
// show. FFmpeg gives a Vorbis packet before a block-size switch a duration
// short of its samples and stamps the next page by its granule, so a stamp
// ahead by up to the longest packet is taken as the clock there.
std::expected<bool, OSErr> PacketsKeepClock(FrameDecoder& decoder, LengthCount& count) {
  const bool vorbis = decoder.Stream().codecpar->codec_id == AV_CODEC_ID_VORBIS;
  av::PacketPtr packet(av_packet_alloc());
  if (!packet) return std::unexpected(memFullErr);
  std::int64_t clock = AV_NOPTS_VALUE;
  std::int64_t longest = 0;
  PacketReader reader;
  for (;;) {
    const auto read = decoder.ReadPacket(reader, packet.get());
    if (!read) return std::unexpected(read.error());
    if (!*read) break;
    reader.Taken();
    if (packet->pts != AV_NOPTS_VALUE) {
      if (clock != AV_NOPTS_VALUE && packet->pts != clock &&
          !(vorbis && packet->pts > clock && packet->pts - clock <= longest)) {
        av_packet_unref(packet.get());
        return GiveUp(count, kOffClock);
      }
      clock = packet->pts;
    }
    if (clock != AV_NOPTS_VALUE && packet->duration > 0) clock += packet->duration;
    longest = std::max(longest, packet->duration);
    if (IsOpusSpeech(decoder.Stream().codecpar->codec_id, *packet)) count.opusSpeech = true;
    av_packet_unref(packet.get());
  }
  return true;
}

// What one way of counting makes of a stream: its count, or "not this way"
// with the check that gave the way up (none where the way does not apply to
// such a stream at all).
struct WayOutcome {
  std::optional<LengthCount> count;
  std::string_view notThisWay;
};
using Way = std::expected<WayOutcome, OSErr>;

Way NotThisWay(const LengthCount& tried) { return WayOutcome{std::nullopt, tried.method.fallback}; }

// Counts a stream whose timestamps count samples by its clock alone: the
// first frames must keep to it (Ogg; FLAC's are numbered by the encoder),
// and so must every packet (Ogg), and the last seconds say where it ends.
// Not this way where the clock cannot be trusted.
Way CountByClock(const MediaInput& from, FrameDecoder& decoder, std::int32_t rate) {
  LengthCount count;
  if (!TimestampsCountSamples(decoder.Input(), decoder.Stream(), rate)) return NotThisWay(count);
  const bool ogg = OggClocked(decoder.Input(), decoder.Stream());
  if (ogg) {
    auto head = HeadKeepsClock(decoder, rate, count);
    if (!head) return std::unexpected(head.error());
    if (!*head) return NotThisWay(count);
    if (const OSErr err = decoder.Open(from).code; err != noErr) return std::unexpected(err);
    auto kept = PacketsKeepClock(decoder, count);
    if (!kept) return std::unexpected(kept.error());
    if (!*kept) return NotThisWay(count);
    if (const OSErr err = decoder.Open(from).code; err != noErr) return std::unexpected(err);
  }
  auto tail = CountTail(decoder, rate, ogg, count);
  if (!tail) return std::unexpected(tail.error());
  if (!*tail) return NotThisWay(count);
  count.framesByTimestamp = true;
  count.confirmTimestamps = ogg;
  count.method.way = kByClock;
  return WayOutcome{std::move(count), {}};
}

// Decodes the tail of a stream counted by its packets, from the index point
// a little before it, and takes off the count each packet of the tail that
// the decoder made no sound of (a frame cut off inside its payload, damage).
// False where the tail cannot be reached or checked; the caller then decodes.
std::expected<bool, OSErr> CheckTailDecodes(const MediaInput& from, FrameDecoder& decoder, std::int32_t rate,
                                            const TailPackets& tail, LengthCount& count) {
  const auto& packets = tail.Packets();
  if (packets.empty()) return true;
  const std::int64_t firstKey = packets.front().first;
  // The index point a few packets before the tail, for the decoder to settle.
  auto after = std::lower_bound(count.seekPoints.begin(), count.seekPoints.end(), firstKey,
                                [](const SeekPoint& p, std::int64_t k) { return p.key < k; });
  if (after - count.seekPoints.begin() < 2) return GiveUp(count, kNoPointBeforeTail);
  const SeekPoint& point = *(after - 2);
  if (const OSErr err = decoder.Open(from).code; err != noErr) return std::unexpected(err);
  if (!(count.keysAreBytes ? decoder.SeekToByte(point.key) : decoder.SeekToTimestamp(point.key)))
    return GiveUp(count, kTailSeekFails);
  std::vector<std::int64_t> decoded;
  for (;;) {
    auto frame = decoder.Next();
    if (!frame) return std::unexpected(frame.error());
    if (*frame == nullptr) break;
    if ((*frame)->nb_samples <= 0) continue;
    if ((*frame)->sample_rate != rate) return GiveUp(count, kTailOtherRate);  // decoded whole
    const std::int64_t key = count.keysAreBytes ? (*frame)->pkt_pos : (*frame)->best_effort_timestamp;
    if (key != AV_NOPTS_VALUE && key >= point.key) decoded.push_back(key);
  }
  if (decoded.empty()) return GiveUp(count, kTailSilent);
  std::sort(decoded.begin(), decoded.end());
  // Only packets at the very end come off: one that makes no sound before
  // others that do would move the index points after it, so such a stream
  // is decoded whole instead.
  bool sounded = false;
  for (auto it = packets.rbegin(); it != packets.rend(); ++it) {
    const auto& [key, n] = *it;
    if (n <= 0) continue;
    const bool decodes = std::binary_search(decoded.begin(), decoded.end(), key);
    if (decodes) {
      sounded = true;
    } else if (sounded) {
      return GiveUp(count, kSilentBeforeSound);
    } else {
      count.frames -= n;
    }
  }
  return true;
}

// Counts by the packets' stated durations where every packet states how many
// samples it decodes to; a short lossy sound is not counted this way, and a
// longer one has its last seconds decoded, since a packet's header says what
// its payload should decode to, not whether it does.
Way CountByPackets(const MediaInput& from, FrameDecoder& decoder, std::int32_t rate) {
  LengthCount count;
  if (!PacketsTellSampleCounts(decoder.Stream(), rate)) return NotThisWay(count);
  TailPackets tail(kTailCheckSeconds * rate);
  auto counted = CountPackets(decoder, rate, count, tail);
  if (!counted) return std::unexpected(counted.error());
  if (!*counted) return NotThisWay(count);
  if (!IsLosslessCodec(decoder.Stream().codecpar->codec_id) && count.frames < kDecodeBelowSeconds * rate) {
    GiveUp(count, kShortLossy);
    return NotThisWay(count);
  }
  auto checked = CheckTailDecodes(from, decoder, rate, tail, count);
  if (!checked) return std::unexpected(checked.error());
  if (!*checked) return NotThisWay(count);
  count.method.way = kByPackets;
  return WayOutcome{std::move(count), {}};
}

// Counts what the decoder yields, noting the decoded frames' packets: a
// frame names the packet it came from by the packet's position, or by its
// timestamp, which after a seek the same packet gives again.
OSErr CountDecoded(FrameDecoder& decoder, std::int32_t rate, LengthCount& count) {
  count.method.way = kByDecoding;
  count.keysAreBytes = SeeksByByte(decoder.Input());
  IndexBuilder index(count.seekPoints);
  // Frames of the parts before the current one (each brought to rate), and
  // of the current part at its own rate.
  std::int64_t frames = 0;
  std::int32_t partRate = rate;
  std::int64_t part = 0;
  for (std::int64_t decoded = 0;; ++decoded) {
    auto next = decoder.Next();
    if (!next) return next.error();
    const AVFrame* frame = *next;
    if (frame == nullptr) break;
    const std::int32_t frameRate = frame->sample_rate > 0 ? frame->sample_rate : rate;
    if (frameRate != partRate) {
      if (!RateParts::Acceptable(frameRate, rate)) return badDataErr;
      frames += RateParts::PartFrames(part, partRate, rate);
      partRate = frameRate;
      part = 0;
      count.mixedRates = true;
    }
    const std::int64_t before = frames + RateParts::PartFrames(part, partRate, rate);
    if (before > 0 && decoded % kPacketsPerSeekPoint == 0)
      index.Add(count.keysAreBytes ? frame->pkt_pos : frame->best_effort_timestamp, before);
    count.longestPacket = std::max<std::int64_t>(count.longestPacket, frame->nb_samples);
    part += std::max(frame->nb_samples, 0);
  }
  count.frames = frames + RateParts::PartFrames(part, partRate, rate);
  if (count.mixedRates) count.seekPoints.clear();
  count.opusSpeech = decoder.FedOpusSpeech();
  return noErr;
}

// The stream's stated duration cuts the count (it ends an AAC stream at its
// edit list, not at its padded last frame), unless it is a guess from the
// bit rate. A duration stated in ticks coarser than a sample (ASF's
// milliseconds) only says where the sound ends to within a tick, so it cuts
// only a count that runs on past that tick.
std::int64_t CutToStated(const FrameDecoder& decoder, std::int32_t rate, std::int64_t frames) {
  const AVFormatContext& input = decoder.Input();
  const AVStream& stream = decoder.Stream();
  const AVRational tb = stream.time_base;
  if (input.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE || stream.duration == AV_NOPTS_VALUE ||
      stream.duration <= 0 || tb.num <= 0 || tb.den <= 0)
    return frames;
  const std::int64_t stated = av_rescale_q(stream.duration, tb, AVRational{1, rate});
  const bool coarse = !FinerThanASample(tb, rate);
  const std::int64_t slack = coarse ? av_rescale_rnd(tb.num, rate, tb.den, AV_ROUND_UP) + 1 : 0;
  return frames > stated + slack ? stated : frames;
}

#ifdef QUAVETTE_CHECK_COUNTS
// Test builds check every count that did not decode the whole stream against
// one that does, and stop the process with both figures where they differ,
// so that every test that opens a sound also tests its count.
void CheckAgainstFullDecode(const MediaInput& from, std::int32_t rate, std::int64_t frames) {
  FrameDecoder decoder;
  LengthCount decoded;
  if (decoder.Open(from).code != noErr || CountDecoded(decoder, rate, decoded) != noErr) return;
  const std::int64_t expected = CutToStated(decoder, rate, decoded.frames);
  if (frames == expected) return;
  std::fprintf(stderr, "length count of %s: %lld frames, but a full decode yields %lld\n",
               from.path.empty() ? "a file in memory" : from.path.c_str(), static_cast<long long>(frames),
               static_cast<long long>(expected));
  std::abort();
}
#endif

}  // namespace

bool SeeksByByte(const AVFormatContext& input) {
  if ((input.iformat->flags & AVFMT_NO_BYTE_SEEK) != 0) return false;
  static constexpr std::array<std::string_view, 10> kRaw = {"mp3", "flac", "wav", "w64", "aiff",
                                                             "au",  "aac",  "ac3", "eac3", "dts"};
  return std::find(kRaw.begin(), kRaw.end(), std::string_view(input.iformat->name)) != kRaw.end();
}

bool IsLosslessCodec(AVCodecID id) { return id == AV_CODEC_ID_FLAC || IsPlainPcm(id); }

bool FinerThanASample(AVRational timeBase, std::int32_t rate) {
  return timeBase.num > 0 && timeBase.den > 0 && static_cast<std::int64_t>(timeBase.num) * rate <= timeBase.den;
}

std::expected<LengthCount, OSErr> CountFrames(const MediaInput& from, FrameDecoder& decoder, std::int32_t rate,
                                              bool forceDecoding) {
  // The fast ways first, each from a fresh decoder; the last check that
  // gave one up is kept for HowCounted, even where a later way counts.
  std::optional<LengthCount> counted;
  std::string_view fallback;
  if (!forceDecoding) {
    for (const auto way : {CountByClock, CountByPackets}) {
      if (!decoder.Fresh()) {
        if (const OSErr err = decoder.Open(from).code; err != noErr) return std::unexpected(err);
      }
      Way tried = way(from, decoder, rate);
      if (!tried) return std::unexpected(tried.error());
      if (tried->count) {
        counted = std::move(tried->count);
        break;
      }
      if (!tried->notThisWay.empty()) fallback = tried->notThisWay;
    }
  }
  if (!counted) {
    // Decode it all: where neither the clock nor the packets can be trusted
    // to tell the sample counts.
    if (!decoder.Fresh()) {
      if (const OSErr err = decoder.Open(from).code; err != noErr) return std::unexpected(err);
    }
    counted.emplace();
    if (const OSErr err = CountDecoded(decoder, rate, *counted); err != noErr) return std::unexpected(err);
  }
  LengthCount& count = *counted;
  count.method.fallback = fallback;

  // Other Ogg streams' packets are stamped by their pages, and a seek finds
  // them stamped otherwise than a read from the start did: no index there.
  if (std::string_view(decoder.Input().iformat->name) == "ogg" && !count.framesByTimestamp) {
    count.seekPoints.clear();
  }
  count.frames = CutToStated(decoder, rate, count.frames);
  // Points past the end (in padding the stated duration cut off) name no
  // sample of the sound.
  while (!count.seekPoints.empty() && count.seekPoints.back().frame >= count.frames) count.seekPoints.pop_back();
#ifdef QUAVETTE_CHECK_COUNTS
  if (!forceDecoding) CheckAgainstFullDecode(from, rate, count.frames);
#endif
  return count;
}

}  // namespace media
