#include "packet_reader.h"

#include <cerrno>

#include "av_input.h"

namespace media {

std::expected<bool, OSErr> PacketReader::Next(AVFormatContext& input, int stream, AVPacket* packet) {
  for (;;) {
    const int rc = av_read_frame(&input, packet);
    if (rc >= 0) {
      if (packet->stream_index == stream) return true;
      av_packet_unref(packet);
      continue;
    }
    if (rc == AVERROR_EOF) return false;
    if (rc == AVERROR(EAGAIN)) {
      if (++errors_ < kMaxConsecutiveErrors) continue;
      return false;
    }
    // A demuxer that meets the end of the file inside a frame's header (a
    // raw ADTS stream cut off there) says EIO: that is where the sound ends,
    // not a read that failed.
    if (rc == AVERROR(EIO) && input.pb != nullptr && avio_feof(input.pb) != 0) return false;
    if (FromAvError(rc, noErr) == ioErr) return std::unexpected(ioErr);
    // Damaged data: read on as long as the demuxer moves forward.
    const std::int64_t pos = input.pb != nullptr ? avio_tell(input.pb) : -1;
    if (pos > lastFailurePos_ && ++errors_ < kMaxConsecutiveErrors) {
      lastFailurePos_ = pos;
      continue;
    }
    return false;
  }
}

}  // namespace media
