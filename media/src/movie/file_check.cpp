#include "file_check.h"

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

OSErr CheckReadableFile(const std::string& path) {
  const auto file = byteio::OpenRegularFile(path);
  return file ? noErr : FromFileFault(file.error());
}

}  // namespace media
