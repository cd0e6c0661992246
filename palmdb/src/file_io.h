// The library's reading of files: whole, bounded by their size, or piece by
// piece at chosen offsets. Writing lives in filesafe/atomic_write.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "filesafe/unique_fd.h"

namespace palmdb {

// The bytes of a file, in a buffer that is not cleared before it is filled.
struct FileContent {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  std::span<const std::uint8_t> Bytes() const { return {data.get(), size}; }
};

// Opens path as Open asks: with create a missing file is made (the file must
// be writable, as for an update); with truncate the file is emptied first.
// Then reads it whole. Failures name the step and the system's reason.
std::expected<FileContent, std::string> ReadFileForOpen(const std::string& path, bool create, bool truncate);

// A file opened for loading, read piece by piece at the offsets the caller
// chooses, so that its bytes go straight to where they are kept.
class InputFile {
 public:
  InputFile() = default;
  InputFile(filesafe::UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  // The size when the file was opened; callers keep their reads within it.
  std::uint64_t Size() const { return size_; }
  // The descriptor, for copying from the file; it stays this object's.
  int Fd() const { return fd_.Get(); }
  // Fills the buffers, one after the other, from the bytes at offset on.
  // Fails when a read fails or the file ends first (it shrank since it was opened).
  std::expected<void, std::string> ReadAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> buffers) const;

 private:
  filesafe::UniqueFd fd_;
  std::uint64_t size_ = 0;
};

// Opens path for loading as Open asks (see ReadFileForOpen) and measures it;
// a folder, a file that is not a regular file, or one too large for 32-bit
// offsets is refused.
std::expected<InputFile, std::string> OpenFileForLoad(const std::string& path, bool create, bool truncate);

// Reads an existing file whole.
std::expected<FileContent, std::string> ReadWholeFile(const std::string& path);

// Reads the first count bytes of a file; fails when the file is shorter.
std::expected<std::vector<std::uint8_t>, std::string> ReadFilePrefix(const std::string& path,
                                                                     std::size_t count);

}  // namespace palmdb
