/*
 * Opens files and brings their bytes into memory whole, as a prefix, or piece by piece at chosen
 * offsets. Opening for a database goes through one step that creates or empties the file as asked,
 * and measuring refuses an unsuitable file before a buffer is allocated. ReadAll then reads once,
 * while an InputFile keeps the descriptor and the measured size for later ReadAt calls. Failures
 * travel back as text.
 */
#include "file_io.h"

#include "filesafe/resumed_io.h"
#include "filesafe/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <utility>

namespace palmdb {
namespace {

using filesafe::ErrnoText;
using filesafe::OpenRetrying;
using filesafe::UniqueFd;

// The size of a file that can hold a database; a file that is not a regular
// file, or too large for 32-bit offsets for 32-bit offsets, is refused before anything is read.
std::expected<std::uint64_t, std::string> MeasureForReading(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected("cannot measure file: " + ErrnoText(errno));
  // Linux lets a folder be opened read-only, so one can get this far; it is refused here in the
  // system's own wording.
  if (S_ISDIR(st.st_mode)) return std::unexpected("cannot read file: " + ErrnoText(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > 0xFFFFFFFFu) {
    return std::unexpected("file is too large for a database (" + std::to_string(size) + " bytes)");
  }
  return size;
}

// Reads at most limit bytes, as many as the file has now.
std::expected<FileContent, std::string> ReadAll(int fd, std::size_t limit) {
  const auto size = MeasureForReading(fd);
  if (!size) return std::unexpected(size.error());
  FileContent content;
  // For a file of 500 bytes, a limit of 78 gives 78 and SIZE_MAX gives all 500.
  const auto wanted = std::min<std::size_t>(static_cast<std::size_t>(*size), limit);
  content.data = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
  // A file that shrank while it was read keeps what is there.
  const auto got = filesafe::ReadFully(fd, {content.data.get(), wanted});
  if (!got) return std::unexpected("cannot read file: " + ErrnoText(got.error()));
  // The count really read, not wanted: after a short read the rest of the buffer is uninitialized,
  // and Bytes() must not expose it.
  content.size = *got;
  return content;
}

}  // namespace

namespace {

std::expected<UniqueFd, std::string> OpenForOpen(const std::string& path, bool create, bool truncate) {
  UniqueFd fd = create ? OpenRetrying(path.c_str(), O_RDWR | O_CREAT, 0666) : OpenRetrying(path.c_str(), O_RDONLY);
  if (!fd.Valid()) return std::unexpected("cannot open file: " + ErrnoText(errno));
  // Without create, the open above has already failed on a missing file. That has to come first,
  // because the emptying open uses O_CREAT and would make the file.
  if (truncate) {
    fd.Close();
    UniqueFd emptied = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!emptied.Valid()) return std::unexpected("cannot empty file: " + ErrnoText(errno));
    emptied.Close();
    // The emptying descriptor is write-only, so the reading that follows needs a new one.
    fd = OpenRetrying(path.c_str(), O_RDONLY);
    if (!fd.Valid()) return std::unexpected("cannot open file: " + ErrnoText(errno));
  }
  return fd;
}

}  // namespace

std::expected<FileContent, std::string> ReadFileForOpen(const std::string& path, bool create, bool truncate) {
  auto fd = OpenForOpen(path, create, truncate);
  if (!fd) return std::unexpected(fd.error());
  return ReadAll(fd->Get(), SIZE_MAX);
}

std::expected<InputFile, std::string> OpenFileForLoad(const std::string& path, bool create, bool truncate) {
  auto fd = OpenForOpen(path, create, truncate);
  if (!fd) return std::unexpected(fd.error());
  const auto size = MeasureForReading(fd->Get());
  if (!size) return std::unexpected(size.error());
  return InputFile(std::move(*fd), *size);
}

std::expected<void, std::string> InputFile::ReadAt(std::uint64_t offset,
                                                   std::span<const std::span<std::uint8_t>> buffers) const {
  std::vector<iovec> parts;
  parts.reserve(buffers.size());
  for (const auto& buffer : buffers) {
    // Sizes 10, 0 and 5 at offset 100 become two parts, read from 100 and from 110; an empty
    // buffer takes no bytes, so dropping it shifts nothing.
    if (!buffer.empty()) parts.push_back({buffer.data(), buffer.size()});
  }
  auto read = filesafe::ReadFullyAt(fd_.Get(), offset, parts);
  if (read) return {};
  // Zero is not an errno but marks an early end of the file, so it is caught before ErrnoText
  // could word it as a system error.
  if (read.error() == 0) return std::unexpected(std::string("file became shorter while it was read"));
  if (read.error() == EOVERFLOW) return std::unexpected(std::string("cannot read file: offset out of range"));
  return std::unexpected("cannot read file: " + ErrnoText(read.error()));
}

std::expected<FileContent, std::string> ReadWholeFile(const std::string& path) {
  return ReadFileForOpen(path, false, false);
}

// Goes through ReadAll, so the file must be regular and within the size limit even when only a few
// bytes are wanted.
std::expected<std::vector<std::uint8_t>, std::string> ReadFilePrefix(const std::string& path,
                                                                     std::size_t count) {
  UniqueFd fd = OpenRetrying(path.c_str(), O_RDONLY);
  if (!fd.Valid()) return std::unexpected("cannot open file: " + ErrnoText(errno));
  auto content = ReadAll(fd.Get(), count);
  if (!content) return std::unexpected(content.error());
  if (content->size < count) return std::unexpected(std::string("file is too short"));
  const auto bytes = content->Bytes();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}


}  // namespace palmdb
