/*
 * Opens a path for reading only where it leads to a regular file, sorting failures into FileFault
 * values that FileFaultText puts into words. The file is looked at by name before the opening and
 * through its descriptor afterwards, so the size returned belongs to the file that was opened.
 */
#include "filesafe/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace filesafe {

std::expected<OpenedFile, FileFault> OpenRegularFile(const std::string& path) {
  if (path.empty()) return std::unexpected(FileFault::NoPath);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(FileFault::Missing);
    if (errno == ENAMETOOLONG) return std::unexpected(FileFault::NoPath);
    return std::unexpected(FileFault::Unreadable);
  }
  // Checked before the opening, because opening a FIFO for reading would wait for a writer.
  if (!S_ISREG(info.st_mode)) return std::unexpected(FileFault::NotAFile);
  OpenedFile file{UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 0};
  if (!file.fd.Valid()) return std::unexpected(errno == ENOENT ? FileFault::Missing : FileFault::Unreadable);
  // The file may have been replaced between the look and the opening.
  if (::fstat(file.fd.Get(), &info) != 0) return std::unexpected(FileFault::Unreadable);
  if (!S_ISREG(info.st_mode)) return std::unexpected(FileFault::NotAFile);
  file.size = static_cast<std::uint64_t>(info.st_size);
  return file;
}

std::string FileFaultText(FileFault fault, std::string_view path, int error) {
  switch (fault) {
    case FileFault::Missing: return std::strerror(ENOENT);
    // NoPath covers an empty path and an overlong one; only path tells them apart here.
    case FileFault::NoPath: return path.empty() ? "no file named" : std::strerror(ENAMETOOLONG);
    case FileFault::NotAFile: return "not a regular file";
    case FileFault::Unreadable: break;
  }
  return std::strerror(error);
}

}  // namespace filesafe
