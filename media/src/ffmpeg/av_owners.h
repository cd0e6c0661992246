// Owners for FFmpeg objects: one alias a type over the shared owner template
// (FFmpeg's release functions take the address of the pointer and null it),
// so that every object made in this layer is released on every path.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "owned.h"

namespace media::av {

// An input context is closed (not just freed): avformat_close_input also
// closes the file it opened.
using FormatContextPtr = Owned<AVFormatContext, avformat_close_input>;
using CodecContextPtr = Owned<AVCodecContext, avcodec_free_context>;
using FramePtr = Owned<AVFrame, av_frame_free>;
using PacketPtr = Owned<AVPacket, av_packet_free>;
using SwrContextPtr = Owned<SwrContext, swr_free>;

}  // namespace media::av
