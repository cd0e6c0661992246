// Reading the packets of one stream past damaged data: a read that fails is
// retried as long as the demuxer moves forward through the file, up to a cap
// of failures in a row, so that a damaged stretch is skipped and a file that
// is damaged throughout ends. The decoder and the length count both read
// their packets this way.
#pragma once

#include <cstdint>
#include <expected>

#include "av_owners.h"
#include "media/result_codes.h"

namespace media {

// Consecutive failures tolerated before a stream is taken to have ended.
inline constexpr int kMaxConsecutiveErrors = 1000;

class PacketReader {
 public:
  // Reads the next packet of `stream` into packet (packets of other streams
  // are dropped): true with a packet, false at the end of the stream (or of
  // what can be read of it), ioErr when the file can no longer be read.
  std::expected<bool, OSErr> Next(AVFormatContext& input, int stream, AVPacket* packet);

  // A packet that was read but refused (by the decoder) counts as a failure
  // too: false once there have been too many in a row.
  bool Refused() { return ++errors_ < kMaxConsecutiveErrors; }
  // A packet was taken: the failures before it no longer count.
  void Taken() { errors_ = 0; }

 private:
  int errors_ = 0;
  std::int64_t lastFailurePos_ = -1;
};

}  // namespace media
