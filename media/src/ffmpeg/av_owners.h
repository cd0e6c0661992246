// Owners for FFmpeg objects: one deleter template over FFmpeg's own release
// functions (each takes the address of the pointer and nulls it) and one
// alias per type, so that every object made in this layer is released on
// every path.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace media::av {

template <typename T, void (*Release)(T**)>
struct Deleter {
  void operator()(T* object) const { Release(&object); }
};

// An input context is closed (not just freed): avformat_close_input also
// closes the file it opened.
using FormatContextPtr = std::unique_ptr<AVFormatContext, Deleter<AVFormatContext, avformat_close_input>>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, Deleter<AVCodecContext, avcodec_free_context>>;
using FramePtr = std::unique_ptr<AVFrame, Deleter<AVFrame, av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, Deleter<AVPacket, av_packet_free>>;
using SwrContextPtr = std::unique_ptr<SwrContext, Deleter<SwrContext, swr_free>>;

}  // namespace media::av
