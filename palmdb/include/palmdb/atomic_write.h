// Writing a file atomically: the new bytes go to a temporary beside the
// target, which takes the target's name only once complete and flushed, so
// that a failed or interrupted write never damages what was there.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "palmdb/palm_database.h"

namespace palmdb {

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
// Pieces in a file are copied by the system (copy_file_range), or read and
// written a megabyte at a time where it cannot; one that ends early (its
// file shrank) fails the write.
std::expected<void, std::string> WriteFileAtomically(const std::string& path, std::span<const WritePiece> pieces,
                                                     TempFileMethod method = TempFileMethod::Anonymous,
                                                     ExistingFile existing = ExistingFile::Replace);
std::expected<void, std::string> WriteFileAtomically(const std::string& path,
                                                     std::span<const std::span<const std::uint8_t>> pieces,
                                                     TempFileMethod method = TempFileMethod::Anonymous,
                                                     ExistingFile existing = ExistingFile::Replace);
std::expected<void, std::string> WriteFileAtomically(const std::string& path,
                                                     std::span<const std::uint8_t> bytes,
                                                     TempFileMethod method = TempFileMethod::Anonymous,
                                                     ExistingFile existing = ExistingFile::Replace);

}  // namespace palmdb
