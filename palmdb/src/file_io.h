// The library's file access: reading a file whole, bounded by its size, and
// replacing a file atomically, so that a failed write never damages the file
// it was meant to replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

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
  InputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The size when the file was opened; callers keep their reads within it.
  std::uint64_t Size() const { return size_; }
  // Fills the buffers, one after the other, from the bytes at offset on.
  // Fails when a read fails or the file ends first (it shrank since it was opened).
  std::expected<void, std::string> ReadAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> buffers) const;

 private:
  int fd_ = -1;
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

enum class TempFileMethod {
  Anonymous,  // an unnamed file in the folder, linked in once complete; Named where unsupported
  Named,      // a file with a unique hidden name in the folder from the start
};

// Writes bytes to a new file in path's folder, flushes it to disk and renames
// it over path. On failure path is unchanged and the new file is removed.
// A replaced file's permission bits (and, where allowed, owner) are kept; a
// new file gets 0666 less the umask. A symbolic link at path is followed, so
// the file it points to is replaced and the link stays.
// The new file's bytes are the pieces one after the other, written without
// first being gathered into one block.
std::expected<void, std::string> WriteFileAtomically(const std::string& path,
                                                     std::span<const std::span<const std::uint8_t>> pieces,
                                                     TempFileMethod method = TempFileMethod::Anonymous);
std::expected<void, std::string> WriteFileAtomically(const std::string& path,
                                                     std::span<const std::uint8_t> bytes,
                                                     TempFileMethod method = TempFileMethod::Anonymous);

}  // namespace palmdb
