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
    case filesafe::FileFault::Unreadable: break;
  }
  return ioErr;
}

OSErr CheckReadableFile(const std::string& path) { return CheckReadable(path).code; }

MediaError CheckReadable(const std::string& path) {
  const auto file = filesafe::OpenRegularFile(path);
  if (file) return {};
  // errno still holds what the system refused: nothing ran since.
  const int error = errno;
  const OSErr code = FromFileFault(file.error());
  switch (file.error()) {
    case filesafe::FileFault::Missing: return {code, std::strerror(ENOENT)};
    case filesafe::FileFault::NoPath: return {code, path.empty() ? "no file named" : std::strerror(ENAMETOOLONG)};
    case filesafe::FileFault::NotAFile: return {code, "not a regular file"};
    case filesafe::FileFault::Unreadable: break;
  }
  return {code, std::strerror(error)};
}

}  // namespace media
