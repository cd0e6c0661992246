#include "file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

extern "C" {
#include <libavutil/error.h>
}

namespace media {

std::unique_ptr<FileReader> FileReader::Create(std::shared_ptr<const filesafe::OpenedFile> file) {
  if (!file || !file->fd.Valid()) return nullptr;
  auto reader = std::make_unique<FileReader>(Key{}, std::move(file));
  reader->context_ = MakeReadContext(reader.get(), &FileReader::Read, &FileReader::Seek);
  if (!reader->context_) return nullptr;
  return reader;
}

// As libavformat's own file reading answers: the count read, AVERROR_EOF at
// the end, the system's error otherwise.
int FileReader::Read(void* opaque, std::uint8_t* buffer, int size) {
  auto& self = *static_cast<FileReader*>(opaque);
  if (size <= 0) return 0;
  for (;;) {
    const ssize_t got = ::pread(self.file_->fd.Get(), buffer, static_cast<std::size_t>(size), self.pos_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    self.pos_ += got;
    return static_cast<int>(got);
  }
}

std::int64_t FileReader::Seek(void* opaque, std::int64_t offset, int whence) {
  auto& self = *static_cast<FileReader*>(opaque);
  // The size now, as the file is: one that grows is read as far as it goes.
  const auto size = [&self]() -> std::int64_t {
    struct stat st {};
    if (::fstat(self.file_->fd.Get(), &st) != 0) return AVERROR(errno);
    return static_cast<std::int64_t>(st.st_size);
  };
  std::int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size();
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = self.pos_; break;
    case SEEK_END:
      base = size();
      if (base < 0) return base;
      break;
    default: return AVERROR(EINVAL);
  }
  // Before the start is an error; past the end reads nothing, as with a
  // file. Checked by subtraction, so that a hostile offset cannot overflow.
  if (offset < -base || offset > std::numeric_limits<std::int64_t>::max() - base) return AVERROR(EINVAL);
  self.pos_ = base + offset;
  return self.pos_;
}

}  // namespace media
