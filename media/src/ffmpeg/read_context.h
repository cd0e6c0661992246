// An AVIOContext that libavformat reads through our own callbacks (a file
// already open, bytes in memory), with a buffer of libavformat's usual size,
// released together with that buffer.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavformat/avio.h>
}

namespace media {

struct ReadContextRelease {
  void operator()(AVIOContext* context) const;
};
using ReadContextPtr = std::unique_ptr<AVIOContext, ReadContextRelease>;

// A seekable context (a seek callback makes it AVIO_SEEKABLE_NORMAL, as a
// regular file opened by libavformat is) calling read and seek with opaque;
// nullptr when FFmpeg cannot allocate it or its buffer.
ReadContextPtr MakeReadContext(void* opaque, int (*read)(void*, std::uint8_t*, int),
                               std::int64_t (*seek)(void*, std::int64_t, int));

}  // namespace media
