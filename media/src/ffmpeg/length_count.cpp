#include "length_count.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "av_input.h"
#include "frame_decoder.h"
#include "packet_reader.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace media {
namespace {

// A seek point every this many packets: a fine enough grid (an MP3 packet is
// 26 ms) at a few kilobytes an hour of sound.
constexpr std::int64_t kPacketsPerSeekPoint = 8;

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
  const AVRational tb = stream.time_base;
  if (tb.num <= 0 || tb.den <= 0 || static_cast<std::int64_t>(tb.num) * rate > tb.den) return false;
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

// Counts by reading packets, with the trims that the demuxer attaches applied
// as the decoder applies them. False when a packet does not state its
// duration; the caller then decodes.
std::expected<bool, OSErr> CountPackets(FrameDecoder& decoder, std::int32_t rate, LengthCount& count) {
  AVFormatContext& input = decoder.Input();
  const AVStream& stream = decoder.Stream();
  count.keysAreBytes = SeeksByByte(input);
  IndexBuilder index(count.seekPoints);
  av::PacketPtr packet(av_packet_alloc());
  if (!packet) return std::unexpected(memFullErr);

  std::int64_t frames = 0;
  std::int64_t pendingSkip = 0;
  std::int64_t packets = 0;
  PacketReader reader;
  for (;;) {
    const auto read = reader.Next(input, decoder.StreamIndex(), packet.get());
    if (!read) return std::unexpected(read.error());
    if (!*read) break;
    reader.Taken();
    if (packet->duration <= 0) return false;
    if (!PacketDecodes(stream.codecpar->codec_id, *packet)) {
      av_packet_unref(packet.get());
      continue;
    }
    std::int64_t n = av_rescale_q(packet->duration, stream.time_base, AVRational{1, rate});
    std::int64_t discard = 0;
    const bool trimmed = ReadTrims(*packet, pendingSkip, discard);
    // Points go on packets that decode whole, away from the trims.
    const bool clean = !trimmed && pendingSkip == 0;
    if (clean && frames > 0 && packets % kPacketsPerSeekPoint == 0)
      index.Add(count.keysAreBytes ? packet->pos : packet->pts, frames);
    count.longestPacket = std::max(count.longestPacket, n);
    frames += AfterTrims(n, pendingSkip, discard);
    ++packets;
    av_packet_unref(packet.get());
  }
  count.frames = frames;
  return true;
}

// The longest packet Ogg Opus (120 ms at 48 kHz) or Vorbis (half of an 8192
// block, overlapped) decodes to; a stated duration beyond it is the
// demuxer's guess gone wrong (a stream shorter than its first packets).
constexpr std::int64_t kLongestOggPacket = 5760;

// Ogg Opus and Vorbis: the demuxer gives every packet the duration its
// decoder yields for it (from the Opus packet's table of contents, from the
// Vorbis block sizes) and attaches the trims from the pre-skip and the last
// page's granule position.
bool OggPacketsTellSampleCounts(const AVFormatContext& input, const AVStream& stream, std::int32_t rate) {
  const AVRational tb = stream.time_base;
  if (tb.num <= 0 || tb.den <= 0 || static_cast<std::int64_t>(tb.num) * rate > tb.den) return false;
  const AVCodecID codec = stream.codecpar->codec_id;
  return std::string_view(input.iformat->name) == "ogg" &&
         (codec == AV_CODEC_ID_OPUS || codec == AV_CODEC_ID_VORBIS);
}

// Counts an Ogg Opus or Vorbis stream by its packets, as a decode from the
// start yields it, with the same index CountDecoded makes: a point on every
// eighth frame the decoder hands out, named by its packet's timestamp (a
// frame keeps its packet's). Mirrors libavcodec: the Vorbis decoder makes no
// sound of its first packet (it only primes the overlap), and the trims
// apply as AfterTrims says. The demuxer has already shortened the last
// packet's duration by its end trim, which is added back first. False where
// a packet does not fit this (no duration, one too long, new codec
// parameters in the stream); the caller then decodes.
std::expected<bool, OSErr> CountOggPackets(FrameDecoder& decoder, std::int32_t rate, LengthCount& count) {
  AVFormatContext& input = decoder.Input();
  const AVStream& stream = decoder.Stream();
  const bool vorbis = stream.codecpar->codec_id == AV_CODEC_ID_VORBIS;
  count.keysAreBytes = SeeksByByte(input);
  IndexBuilder index(count.seekPoints);
  av::PacketPtr packet(av_packet_alloc());
  if (!packet) return std::unexpected(memFullErr);

  std::int64_t frames = 0;
  std::int64_t pendingSkip = 0;
  std::int64_t handedOut = 0;  // frames a decoder would have handed out so far
  bool primed = !vorbis;
  PacketReader reader;
  for (;;) {
    const auto read = reader.Next(input, decoder.StreamIndex(), packet.get());
    if (!read) return std::unexpected(read.error());
    if (!*read) break;
    reader.Taken();
    const bool newParameters = av_packet_get_side_data(packet.get(), AV_PKT_DATA_NEW_EXTRADATA, nullptr) != nullptr ||
                               av_packet_get_side_data(packet.get(), AV_PKT_DATA_PARAM_CHANGE, nullptr) != nullptr;
    std::int64_t n = packet->duration <= 0 ? -1 : av_rescale_q(packet->duration, stream.time_base, AVRational{1, rate});
    if (n <= 0 || n > kLongestOggPacket || newParameters || packet->size <= 0) return false;
    std::int64_t discard = 0;
    if (ReadTrims(*packet, pendingSkip, discard)) {
      n += discard;
      if (n > kLongestOggPacket) return false;
    }
    const std::int64_t key = count.keysAreBytes ? packet->pos : packet->pts;
    av_packet_unref(packet.get());
    if (!primed) {
      primed = true;
      continue;
    }
    n = AfterTrims(n, pendingSkip, discard);
    if (n <= 0) continue;  // the decoder hands out no frame for it
    if (frames > 0 && handedOut % kPacketsPerSeekPoint == 0) index.Add(key, frames);
    count.longestPacket = std::max(count.longestPacket, n);
    frames += n;
    ++handedOut;
  }
  count.frames = frames;
  return true;
}

// FLAC frames carry the number of their first sample, so decoding the last
// seconds tells where a FLAC stream ends without reading the rest; a file cut
// short ends where its last whole frame does, as in a decode from the start.
// False where this does not apply (another demuxer, no stated length, a
// short file, frames without timestamps).
std::expected<bool, OSErr> CountFlacTail(FrameDecoder& decoder, std::int32_t rate, LengthCount& count) {
  constexpr std::int64_t kTailSeconds = 2;
  const AVFormatContext& input = decoder.Input();
  const AVStream& stream = decoder.Stream();
  if (std::string_view(input.iformat->name) != "flac" || stream.duration == AV_NOPTS_VALUE || stream.duration <= 0)
    return false;
  const AVRational tb = stream.time_base;
  const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  const std::int64_t tail = av_rescale_q(kTailSeconds * rate, AVRational{1, rate}, tb);
  if (stream.duration <= 2 * tail || !decoder.SeekToTimestamp(start + stream.duration - tail)) return false;
  std::int64_t end = -1;
  for (;;) {
    auto frame = decoder.Next();
    if (!frame) return std::unexpected(frame.error());
    if (*frame == nullptr) break;
    if (end < 0) {
      const std::int64_t ts = (*frame)->best_effort_timestamp;
      if (ts == AV_NOPTS_VALUE || ts < start) return false;
      end = av_rescale_q(ts - start, tb, AVRational{1, rate});
    }
    end += (*frame)->nb_samples;
  }
  if (end <= 0) return false;
  count.frames = end;
  return true;
}

// Counts what the decoder yields, noting the decoded frames' packets: a
// frame names the packet it came from by the packet's position, or by its
// timestamp, which after a seek the same packet gives again.
OSErr CountDecoded(FrameDecoder& decoder, LengthCount& count) {
  count.keysAreBytes = SeeksByByte(decoder.Input());
  IndexBuilder index(count.seekPoints);
  std::int64_t frames = 0;
  for (std::int64_t decoded = 0;; ++decoded) {
    auto next = decoder.Next();
    if (!next) return next.error();
    const AVFrame* frame = *next;
    if (frame == nullptr) break;
    if (frames > 0 && decoded % kPacketsPerSeekPoint == 0)
      index.Add(count.keysAreBytes ? frame->pkt_pos : frame->best_effort_timestamp, frames);
    count.longestPacket = std::max<std::int64_t>(count.longestPacket, frame->nb_samples);
    frames += std::max(frame->nb_samples, 0);
  }
  count.frames = frames;
  return noErr;
}

}  // namespace

bool SeeksByByte(const AVFormatContext& input) {
  if ((input.iformat->flags & AVFMT_NO_BYTE_SEEK) != 0) return false;
  static constexpr std::array<std::string_view, 10> kRaw = {"mp3", "flac", "wav", "w64", "aiff",
                                                             "au",  "aac",  "ac3", "eac3", "dts"};
  return std::find(kRaw.begin(), kRaw.end(), std::string_view(input.iformat->name)) != kRaw.end();
}

bool IsLosslessCodec(AVCodecID id) { return id == AV_CODEC_ID_FLAC || IsPlainPcm(id); }

OSErr CountFrames(const MediaInput& from, FrameDecoder& decoder, std::int32_t rate, bool forceDecoding,
                  LengthCount& count) {
  count = LengthCount{};
  bool counted = false;
  if (!forceDecoding) {
    auto tail = CountFlacTail(decoder, rate, count);
    if (!tail) return tail.error();
    counted = *tail;
    count.framesByTimestamp = counted;
  }
  const bool ogg = OggPacketsTellSampleCounts(decoder.Input(), decoder.Stream(), rate);
  if (!counted && !forceDecoding && (ogg || PacketsTellSampleCounts(decoder.Stream(), rate))) {
    // Start again where a look at the tail moved the decoder (a seek back to
    // the start is not the same as a fresh open, so the file is reopened).
    if (!decoder.Fresh()) {
      if (const OSErr err = decoder.Open(from); err != noErr) return err;
    }
    auto byPackets = ogg ? CountOggPackets(decoder, rate, count) : CountPackets(decoder, rate, count);
    if (!byPackets) return byPackets.error();
    counted = *byPackets;
    if (!counted) {
      if (const OSErr err = decoder.Open(from); err != noErr) return err;
    }
  }
  if (!counted) {
    // Decode it all: where packets do not tell their sample counts, or a
    // packet did not state its duration.
    count = LengthCount{};
    if (!decoder.Fresh()) {
      if (const OSErr err = decoder.Open(from); err != noErr) return err;
    }
    if (const OSErr err = CountDecoded(decoder, count); err != noErr) return err;
  }

  // The stream's stated duration cuts the count (it ends an AAC stream at its
  // edit list, not at its padded last frame), unless it is a guess from the
  // bit rate. A duration stated in ticks coarser than a sample (ASF's
  // milliseconds) only says where the sound ends to within a tick, so it cuts
  // only a count that runs on past that tick.
  const AVFormatContext& input = decoder.Input();
  const AVStream& stream = decoder.Stream();
  const AVRational tb = stream.time_base;
  if (input.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE && stream.duration != AV_NOPTS_VALUE &&
      stream.duration > 0 && tb.num > 0 && tb.den > 0) {
    const std::int64_t stated = av_rescale_q(stream.duration, tb, AVRational{1, rate});
    const bool coarse = static_cast<std::int64_t>(tb.num) * rate > tb.den;
    const std::int64_t slack =
        coarse ? av_rescale_rnd(tb.num, rate, tb.den, AV_ROUND_UP) + 1 : 0;
    if (count.frames > stated + slack) count.frames = stated;
  }
  // Points past the end (in padding the stated duration cut off) name no
  // sample of the sound.
  while (!count.seekPoints.empty() && count.seekPoints.back().frame >= count.frames) count.seekPoints.pop_back();
  return noErr;
}

}  // namespace media
