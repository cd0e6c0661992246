#include "file_check.h"

#include <cerrno>
#include <cstring>

#include "byteio/posix_file.h"

namespace media {

OSErr FromFileFault(byteio::FileFault fault) {
  switch (fault) {
    case byteio::FileFault::Missing: return fnfErr;
    case byteio::FileFault::NoPath:
    case byteio::FileFault::NotAFile: return paramErr;
    case byteio::FileFault::Unreadable: break;
  }
  return ioErr;
}

OSErr CheckReadableFile(const std::string& path) { return CheckReadable(path).code; }

MediaError CheckReadable(const std::string& path) {
  auto file = OpenReadable(path);
  return file ? MediaError{} : std::move(file.error());
}

MediaResult<byteio::OpenedFile> OpenReadable(const std::string& path) {
  auto file = byteio::OpenRegularFile(path);
  if (file) return std::move(*file);
  // errno still holds what the system refused: nothing ran since.
  const int error = errno;
  const OSErr code = FromFileFault(file.error());
  switch (file.error()) {
    case byteio::FileFault::Missing: return std::unexpected(MediaError{code, std::strerror(ENOENT)});
    case byteio::FileFault::NoPath:
      return std::unexpected(MediaError{code, path.empty() ? "no file named" : std::strerror(ENAMETOOLONG)});
    case byteio::FileFault::NotAFile: return std::unexpected(MediaError{code, "not a regular file"});
    case byteio::FileFault::Unreadable: break;
  }
  return std::unexpected(MediaError{code, std::strerror(error)});
}

}  // namespace media
