#include "soundexport/temp_file.h"

#include "byteio/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace soundexport {

std::optional<TempFile> TempFile::Create(const std::string& prefix, std::string* why) {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  std::string name = folder + (folder.back() == '/' ? "" : "/") + prefix + "XXXXXX";
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back('\0');

  // The name exists only between these two calls; the signals that end a
  // program politely wait until it is gone again.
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

std::optional<std::vector<std::uint8_t>> TempFile::ReadBack(std::string& why) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    why = "cannot measure the temporary WAVE file in " + folder_ + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (st.st_size < 1) {
    why = "the exported sound is empty";
    return std::nullopt;
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // Reads until the buffer is full or the file ends.
  while (got < data.size()) {
    const ssize_t n = ::pread(fd_, data.data() + got, data.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "cannot read the temporary WAVE file in " + folder_ + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  if (data.empty()) {
    why = "the exported sound is empty";
    return std::nullopt;
  }
  return data;
}

}  // namespace soundexport
