/*
 * Maps the outcome of one open attempt to result codes and reasons; both checks go through
 * OpenReadable, so they agree with a real open.
 */
#include "file_check.h"

#include <cerrno>
#include <cstring>

#include "filesafe/regular_file.h"

namespace media {

OSErr FromFileFault(filesafe::FileFault fault) {
  switch (fault) {
    case filesafe::FileFault::Missing: return fnfErr;
    case filesafe::FileFault::NoPath:
    case filesafe::FileFault::NotAFile: return paramErr;
    // Shares the ioErr after the switch, which also covers a value outside the enumerators.
    case filesafe::FileFault::Unreadable: break;
  }
  return ioErr;
}

OSErr CheckReadableFile(const std::string& path) { return CheckReadable(path).code; }

MediaError CheckReadable(const std::string& path) {
  auto file = OpenReadable(path);
  // On success the opened file is dropped on return; only the verdict is kept.
  return file ? MediaError{} : std::move(file.error());
}

MediaResult<filesafe::OpenedFile> OpenReadable(const std::string& path) {
  auto file = filesafe::OpenRegularFile(path);
  if (file) return std::move(*file);
  // errno still holds what the system refused: nothing ran since.
  const int error = errno;
  return std::unexpected(MediaError{FromFileFault(file.error()), filesafe::FileFaultText(file.error(), path, error)});
}

}  // namespace media
