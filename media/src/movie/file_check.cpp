#include "file_check.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

OSErr CheckReadableFile(const std::string& path) {
  if (path.empty()) return paramErr;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return fnfErr;
    if (errno == ENAMETOOLONG) return paramErr;
    return ioErr;
  }
  if (!S_ISREG(info.st_mode)) return paramErr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? fnfErr : ioErr;
  ::close(fd);
  return noErr;
}

}  // namespace media
