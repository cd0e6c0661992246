/*
 * Presents a shared, read-only byte vector to libavformat as a seekable file. Create makes the
 * reader first and the context second, because the context carries the reader's address back to
 * Read and Seek as opaque. Both callbacks work on the same pos_.
 */
#include "memory_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/error.h>
}

namespace media {

std::unique_ptr<MemoryReader> MemoryReader::Create(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  if (!bytes) return nullptr;
  auto reader = std::make_unique<MemoryReader>(Key{}, std::move(bytes));
  reader->context_ = MakeReadContext(reader.get(), &MemoryReader::Read, &MemoryReader::Seek);
  if (!reader->context_) return nullptr;
  return reader;
}

int MemoryReader::Read(void* opaque, std::uint8_t* buffer, int size) {
  auto& self = *static_cast<MemoryReader*>(opaque);
  const std::vector<std::uint8_t>& bytes = *self.bytes_;
  const auto size64 = static_cast<std::int64_t>(bytes.size());
  if (size <= 0) return 0;
  // A seek may have left pos_ beyond the end, hence the comparison with >=. With 10 bytes and pos_
  // at 8, a request for 4 gives 2, and the next one gives AVERROR_EOF.
  if (self.pos_ >= size64) return AVERROR_EOF;
  const std::int64_t n = std::min<std::int64_t>(size, size64 - self.pos_);
  std::memcpy(buffer, bytes.data() + self.pos_, static_cast<std::size_t>(n));
  self.pos_ += n;
  return static_cast<int>(n);
}

std::int64_t MemoryReader::Seek(void* opaque, std::int64_t offset, int whence) {
  auto& self = *static_cast<MemoryReader*>(opaque);
  const auto size = static_cast<std::int64_t>(self.bytes_->size());
  // base never drops below zero, so negating it in the check below cannot overflow. With 100
  // bytes, SEEK_END with -100 lands on 0, and -101 is refused.
  std::int64_t base = 0;
  // AVSEEK_FORCE is a flag that may be combined with the mode, so it is masked off first.
  // AVSEEK_SIZE only asks for the length and leaves pos_ as it is.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = self.pos_; break;
    case SEEK_END: base = size; break;
    default: return AVERROR(EINVAL);
  }
  // Before the start is an error; past the end reads nothing, as with a
  // file. Checked by subtraction, so that a hostile offset cannot overflow.
  if (offset < -base || offset > std::numeric_limits<std::int64_t>::max() - base) return AVERROR(EINVAL);
  self.pos_ = base + offset;
  return self.pos_;
}

}  // namespace media
