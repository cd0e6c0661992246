#include "read_context.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace media {
namespace {

// The buffer libavformat gives a file it opens itself (IO_BUFFER_SIZE), so
// that the demuxers read in the same steps either way.
constexpr int kBufferBytes = 32 * 1024;

}  // namespace

void ReadContextRelease::operator()(AVIOContext* context) const {
  // avio_context_free leaves the buffer alone (the context may have replaced
  // the one it was given): it is freed first, as libavformat's examples do.
  av_freep(&context->buffer);
  avio_context_free(&context);
}

ReadContextPtr MakeReadContext(void* opaque, int (*read)(void*, std::uint8_t*, int),
                               std::int64_t (*seek)(void*, std::int64_t, int)) {
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferBytes));
  if (buffer == nullptr) return nullptr;
  // The context takes the buffer over; on failure it is still ours to free.
  AVIOContext* context = avio_alloc_context(buffer, kBufferBytes, 0, opaque, read, nullptr, seek);
  if (context == nullptr) av_free(buffer);
  return ReadContextPtr(context);
}

}  // namespace media
