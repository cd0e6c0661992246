// Decoding the first audio stream of a file, one decoded frame at a time: the
// send-packet / receive-frame loop of libavcodec with its flush at the end,
// and repositioning by byte offset or by timestamp. Damaged packets and frames
// are skipped; the loop ends at the end of the file or when nothing more can
// be read, and every wait in it is bounded.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "av_input.h"
#include "av_owners.h"
#include "packet_reader.h"
#include "media/result_codes.h"

namespace media {

// Whether an Opus packet is coded for speech: SILK, alone or with CELT (the
// modes of TOC configurations 0 to 15). A SILK decoder started anywhere but
// at the stream's start does not settle to what a decode from the start
// holds, however long it runs.
bool IsOpusSpeech(AVCodecID codec, const AVPacket& packet);

class FrameDecoder {
 public:
  // Opens the file, its first audio stream and a decoder for it (again, when
  // called a second time). The failures of OpenInput; invalidTrack without
  // an audio stream; invalidMedia when the stream cannot be decoded, with
  // FFmpeg's text or ours where there is more to say than the code. threads
  // as for OpenDecoder.
  MediaError Open(const MediaInput& from, int threads = 0);

  AVFormatContext& Input() const { return *opened_.input; }
  AVStream& Stream() const { return *opened_.input->streams[stream_]; }
  int StreamIndex() const { return stream_; }

  // True until the first packet has been read or a seek tried: the decoder
  // then still gives what a fresh decode of the file gives.
  bool Fresh() const { return fresh_; }

  // Moves to the packet that starts at byte `pos` (a position the demuxer
  // reported for a packet of this stream). From there on, packets are decoded
  // whole: the start and end trims the demuxer attaches are dropped, as the
  // caller places the frames itself.
  bool SeekToByte(std::int64_t pos);
  // Moves to the last point at or before timestamp `ts` of the stream.
  bool SeekToTimestamp(std::int64_t ts);

  // The next decoded frame (valid until the next call), or nullptr at the end.
  // ioErr when the file can no longer be read.
  std::expected<const AVFrame*, OSErr> Next();

  // The next packet of the stream, read past damaged data by reader and not
  // decoded, for a count that reads packets only: as PacketReader::Next.
  // The decoder is no longer fresh.
  std::expected<bool, OSErr> ReadPacket(PacketReader& reader, AVPacket* packet);

  // Whether an Opus packet coded for speech (SILK, alone or with CELT) was
  // fed since the file was opened.
  bool FedOpusSpeech() const { return fedOpusSpeech_; }

 private:
  OSErr Feed();
  void ResetAfterSeek();

  OpenedInput opened_;
  av::CodecContextPtr decoder_;
  av::PacketPtr packet_;
  av::FramePtr frame_;
  int stream_ = -1;
  bool fresh_ = true;
  bool flushed_ = false;
  bool dropTrims_ = false;
  bool fedOpusSpeech_ = false;
};

}  // namespace media
