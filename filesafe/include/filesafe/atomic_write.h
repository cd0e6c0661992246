// Writing a file atomically: the new bytes go to a temporary beside the
// target, which takes the target's name only once complete and flushed, so
// that a failed or interrupted write never damages what was there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "filesafe/file_policy.h"

namespace filesafe {

// Bytes to write: a span in memory, or `size` bytes of the open file `fd`
// from `offset` on. Bytes in a file go from file to file (the system copies
// them where it can), never through a buffer the size of the whole.
struct WritePiece {
  std::span<const std::uint8_t> memory;
  int fd = -1;  // -1: the bytes are `memory`
  std::uint64_t offset = 0;
  std::uint64_t size = 0;

  static WritePiece Memory(std::span<const std::uint8_t> bytes) { return {bytes, -1, 0, 0}; }
  static WritePiece FromFile(int file, std::uint64_t at, std::uint64_t count) { return {{}, file, at, count}; }
  bool InFile() const { return fd >= 0; }
  std::uint64_t Size() const { return InFile() ? size : memory.size(); }
  // The bytes [from, from + count) of these; the caller keeps them within Size().
  WritePiece Part(std::uint64_t from, std::uint64_t count) const {
    return InFile() ? FromFile(fd, offset + from, count)
                    : Memory(memory.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(count)));
  }
};

// What a write may do to a file that already stands at its path.
enum class ExistingFile {
  Replace,  // a regular file there is replaced, once the new one is complete
  Keep,     // anything there (even a dangling symbolic link) stays, and the write fails
};

enum class TempFileMethod {
  Anonymous,  // an unnamed file in the folder, linked in once complete; Named where unsupported
  Named,      // a file with a unique hidden name in the folder from the start
};

// Writes the pieces, one after the other, to a new file in path's folder,
// flushes it to disk and gives it path's name. On failure path is unchanged
// and the new file is removed.
// - With ExistingFile::Replace, a regular file at path is replaced; its
//   permission bits (and, where allowed, owner) are kept; a new file gets
//   0666 less the umask. A symbolic link at path is followed, even one that
//   leads nowhere yet, so the file it points to is written and the link stays.
// - With ExistingFile::Keep, the new file takes the name only if nothing
//   stands there at that moment (checked by the system as the name is taken,
//   so a file that appears meanwhile is never replaced): "PATH already exists".
//   Where the file system offers neither an exclusive rename nor hard links
//   (FUSE file systems), the name is claimed by creating an empty placeholder
//   exclusively, and the complete file is renamed over it.
// A folder, device, FIFO or socket at path is never replaced.
// The temporary's name is never longer than the longest name the folder takes.
// - With `unchanged` (an edit of the file at path), the file there is
//   replaced only while it is still that state of that file, looked at just
//   before the new file takes the name: a version saved by someone else
//   meanwhile stays, and the write fails with "PATH changed while it was
//   being rewritten; it was left as it is".
// Pieces in a file are copied by the system (copy_file_range), or read and
// written a megabyte at a time where it cannot; one that ends early (its
// file shrank) fails the write.
std::expected<void, std::string> WriteFileAtomically(const std::string& path, std::span<const WritePiece> pieces,
                                                     TempFileMethod method = TempFileMethod::Anonymous,
                                                     ExistingFile existing = ExistingFile::Replace,
                                                     std::optional<FileIdentity> unchanged = std::nullopt);
std::expected<void, std::string> WriteFileAtomically(const std::string& path,
                                                     std::span<const std::span<const std::uint8_t>> pieces,
                                                     TempFileMethod method = TempFileMethod::Anonymous,
                                                     ExistingFile existing = ExistingFile::Replace);
std::expected<void, std::string> WriteFileAtomically(const std::string& path,
                                                     std::span<const std::uint8_t> bytes,
                                                     TempFileMethod method = TempFileMethod::Anonymous,
                                                     ExistingFile existing = ExistingFile::Replace);

}  // namespace filesafe
