#include "filesafe/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "filesafe/termination.h"

namespace filesafe {

std::expected<TempFile, std::string> TempFile::Create(const std::string& prefix) {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";

#ifdef O_TMPFILE
  // A file with no name at all leaves nothing behind even when the process
  // is killed outright.
  if (UniqueFd unnamed(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR)); unnamed.Valid()) {
    return TempFile(std::move(unnamed), std::move(folder));
  }
#endif

  const std::string name = folder + (folder.back() == '/' ? "" : "/") + prefix + "XXXXXX";
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back('\0');

  // Where the file system cannot make one, the file keeps its name while it
  // lives, listed before a termination signal can find it unlisted.
  auto pending = std::make_unique<PendingName>();
  UniqueFd fd;
  int error = 0;
  {
    TerminationSignalsBlocked quiet;
    fd = UniqueFd(::mkostemp(templ.data(), O_CLOEXEC));
    error = errno;
    if (fd.Valid()) pending->Remember(templ.data());
  }
  if (!fd.Valid()) return std::unexpected("cannot create a temporary file in " + folder + ": " + ErrnoText(error));
  TempFile temp(std::move(fd), std::move(folder));
  temp.name_ = templ.data();
  temp.pending_ = std::move(pending);
  return temp;
}

TempFile::~TempFile() {
  if (!pending_) return;
  TerminationSignalsBlocked quiet;
  fd_.Close();
  ::unlink(name_.c_str());
  pending_->Forget();
}

std::expected<void, int> TempFile::Settle() const {
  if (pending_ && ::fsync(fd_.Get()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<std::uint64_t, int> TempFile::WrittenSize() const {
  if (auto settled = Settle(); !settled) return std::unexpected(settled.error());
  struct stat st {};
  if (::fstat(fd_.Get(), &st) != 0) return std::unexpected(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace filesafe
