#include "soundexport/temp_file.h"

#include "byteio/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace soundexport {

std::optional<TempFile> TempFile::Create(const std::string& prefix, std::string* why) {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";

#ifdef O_TMPFILE
  // A file with no name at all leaves nothing behind even when the process
  // is killed outright.
  if (const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR); unnamed >= 0) {
    return TempFile(unnamed, std::move(folder));
  }
#endif

  const std::string name = folder + (folder.back() == '/' ? "" : "/") + prefix + "XXXXXX";
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back('\0');

  // Where the file system cannot make one, the name exists only between
  // these two calls; the signals that end a program politely wait until it
  // is gone again. Any error is the one of this way, which every system has.
  int fd = -1;
  int error = 0;
  {
    byteio::TerminationSignalsBlocked quiet;
    fd = ::mkostemp(templ.data(), O_CLOEXEC);
    error = errno;
    if (fd >= 0) ::unlink(templ.data());
  }

  if (fd < 0) {
    if (why != nullptr) *why = "cannot create a temporary file in " + folder + ": " + std::strerror(error);
    return std::nullopt;
  }
  return TempFile(fd, std::move(folder));
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_(std::move(other.folder_)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::uint64_t> TempFile::WrittenSize(std::string& why) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    why = "cannot measure the temporary WAVE file in " + folder_ + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (st.st_size < 1) {
    why = "the exported sound is empty";
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace soundexport
