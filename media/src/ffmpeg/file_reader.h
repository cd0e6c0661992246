// Reading a file already open through libavformat: an AVIOContext whose read
// and seek callbacks work on a shared descriptor with pread, so that every
// demuxer opened on one file (counting, reopening to start over, twins on
// other threads) reads the file opened once, each at its own position.
#pragma once

#include <cstdint>
#include <memory>

#include "read_context.h"

#include "filesafe/regular_file.h"

namespace media {

class FileReader {
 public:
  // nullptr when FFmpeg cannot allocate the context or its buffer.
  static std::unique_ptr<FileReader> Create(std::shared_ptr<const filesafe::OpenedFile> file);

  struct Key {
    explicit Key() = default;
  };
  FileReader(Key, std::shared_ptr<const filesafe::OpenedFile> file) : file_(std::move(file)) {}
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // For AVFormatContext::pb. The format context must be closed first.
  AVIOContext* Context() const { return context_.get(); }

 private:
  static int Read(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

  std::shared_ptr<const filesafe::OpenedFile> file_;
  std::int64_t pos_ = 0;  // may lie past the end, as a file position may
  ReadContextPtr context_;
};

}  // namespace media
