// Reading a file held in memory through libavformat: an AVIOContext whose
// read and seek callbacks work on a byte buffer. The bytes are shared, so
// every decoder opened on the same file (a source reopens its file to start
// over) reads them without a copy; each reader keeps its own position.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "read_context.h"

namespace media {

class MemoryReader {
 public:
  // nullptr when FFmpeg cannot allocate the context or its buffer.
  static std::unique_ptr<MemoryReader> Create(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

  struct Key {
    explicit Key() = default;
  };
  MemoryReader(Key, std::shared_ptr<const std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  MemoryReader(const MemoryReader&) = delete;
  MemoryReader& operator=(const MemoryReader&) = delete;

  // For AVFormatContext::pb. The format context must be closed first.
  AVIOContext* Context() const { return context_.get(); }

 private:
  static int Read(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::int64_t pos_ = 0;  // may lie past the end, as a file position may
  ReadContextPtr context_;
};

}  // namespace media
