// Opening a path for reading only when it names a regular file (a pipe or a
// device could be read without end), for the readers of whole files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "filesafe/unique_fd.h"

namespace filesafe {

// Files that are read whole into memory (Mac sound files, MIDI files, the
// resource fork a BinHex file expands to) are refused beyond this size; real
// ones are far smaller.
inline constexpr std::uint64_t kMaxWholeFileBytes = 64u << 20;

// Why a file cannot be read.
enum class FileFault {
  NoPath,      // an empty path or one too long for the system
  Missing,     // nothing is there
  NotAFile,    // a folder, a device, a pipe
  Unreadable,  // there, but it cannot be opened or read
};

struct OpenedFile {
  UniqueFd fd;
  std::uint64_t size = 0;  // when it was opened
};

// Opens path for reading when it names a regular file. The path is looked at
// before it is opened, so that a pipe is never opened (that would wait for a
// writer).
std::expected<OpenedFile, FileFault> OpenRegularFile(const std::string& path);

}  // namespace filesafe
