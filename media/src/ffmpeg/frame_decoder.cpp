#include "frame_decoder.h"

#include <cerrno>

#include "av_input.h"
#include "packet_reader.h"

namespace media {

bool IsOpusSpeech(AVCodecID codec, const AVPacket& packet) {
  return codec == AV_CODEC_ID_OPUS && packet.data != nullptr && packet.size > 0 && (packet.data[0] >> 3) < 16;
}

MediaError FrameDecoder::Open(const MediaInput& from, int threads) {
  decoder_.reset();
  // The demuxer closes before the reader it reads through.
  opened_.input.reset();
  opened_ = OpenedInput{};
  stream_ = -1;
  fresh_ = true;
  fedOpusSpeech_ = false;
  flushed_ = false;
  dropTrims_ = false;
  auto opened = OpenInput(from);
  if (!opened) return std::move(opened.error());
  opened_ = std::move(*opened);
  AVFormatContext& input = *opened_.input;
  stream_ = FirstAudioStream(input);
  if (stream_ < 0) return {invalidTrack, {}};
  // Only the sound track is read: the demuxer drops the other streams' packets.
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    if (static_cast<int>(i) != stream_) input.streams[i]->discard = AVDISCARD_ALL;
  }
  auto decoder = OpenDecoder(Stream(), threads);
  if (!decoder) return std::move(decoder.error());
  decoder_ = std::move(*decoder);
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!packet_ || !frame_) return {memFullErr, {}};
  return {};
}

void FrameDecoder::ResetAfterSeek() {
  // The decoder forgets what it held from before the seek (its contract for
  // avcodec_flush_buffers), and may be fed again after a flush at the end.
  avcodec_flush_buffers(decoder_.get());
  av_frame_unref(frame_.get());
  fresh_ = false;
  flushed_ = false;
}

bool FrameDecoder::SeekToByte(std::int64_t pos) {
  // A seek moves the reader even where it fails (FFmpeg may read through
  // the file looking for the place): the decoder is no longer fresh.
  fresh_ = false;
  if (pos < 0 || av_seek_frame(opened_.input.get(), -1, pos, AVSEEK_FLAG_BYTE) < 0) return false;
  ResetAfterSeek();
  dropTrims_ = true;
  return true;
}

bool FrameDecoder::SeekToTimestamp(std::int64_t ts) {
  fresh_ = false;
  if (avformat_seek_file(opened_.input.get(), stream_, INT64_MIN, ts, ts, 0) < 0) return false;
  ResetAfterSeek();
  dropTrims_ = false;
  return true;
}

std::expected<bool, OSErr> FrameDecoder::ReadPacket(PacketReader& reader, AVPacket* packet) {
  fresh_ = false;
  return reader.Next(*opened_.input, stream_, packet);
}

std::expected<const AVFrame*, OSErr> FrameDecoder::Next() {
  av_frame_unref(frame_.get());
  for (int errors = 0; errors < kMaxConsecutiveErrors;) {
    const int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (rc >= 0) return frame_.get();
    if (rc == AVERROR_EOF) return nullptr;
    if (rc != AVERROR(EAGAIN)) {
      ++errors;  // a frame that failed to decode: go on with the next
      continue;
    }
    // The decoder wants input. After the flush packet it has none left to give.
    if (flushed_) return nullptr;
    if (const OSErr err = Feed(); err != noErr) return std::unexpected(err);
  }
  return nullptr;
}

OSErr FrameDecoder::Feed() {
  AVPacket* packet = packet_.get();
  PacketReader reader;
  for (;;) {
    const auto read = reader.Next(*opened_.input, stream_, packet);
    if (!read) return read.error();
    if (!*read) {
      // End of the stream: an empty packet starts the decoder's flush.
      flushed_ = true;
      fresh_ = false;
      avcodec_send_packet(decoder_.get(), nullptr);
      return noErr;
    }
    fresh_ = false;
    if (!fedOpusSpeech_ && IsOpusSpeech(Stream().codecpar->codec_id, *packet)) fedOpusSpeech_ = true;
    if (dropTrims_) av_packet_shrink_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, 0);
    const int sent = avcodec_send_packet(decoder_.get(), packet);
    av_packet_unref(packet);
    // A packet the decoder refuses is skipped; the next one is tried. (It
    // never answers EAGAIN here: every frame was taken before feeding.)
    if (sent < 0 && sent != AVERROR(EAGAIN) && reader.Refused()) continue;
    return noErr;
  }
}

}  // namespace media
