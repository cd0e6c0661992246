// Opening a path for reading only when it names a regular file (a pipe or a
// device could be read without end), for the readers of whole files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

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

// Why OpenRegularFile refused path, to read after "PATH: ": the system's
// words where it gave a reason ("No such file or directory", or error's for
// a path too long or a file that cannot be read), "not a regular file", and
// "no file named" for an empty path. error is errno as the refusal left it.
std::string FileFaultText(FileFault fault, std::string_view path, int error);

}  // namespace filesafe
