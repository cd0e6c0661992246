// A temporary file that leaves nothing behind, whatever ends the process: it
// is made without a name in the user's temporary folder ($TMPDIR, else
// /tmp), or where the file system cannot do that, under a name PREFIX + six
// random characters that is removed at once (a file whose name cannot be
// removed is not made); either way the file lives only as long as its
// descriptor.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "filesafe/unique_fd.h"

namespace filesafe {

class TempFile {
 public:
  // The file, or why it cannot be made.
  static std::expected<TempFile, std::string> Create(const std::string& prefix);

  int fd() const { return fd_.Get(); }
  // The folder it was made in, for messages.
  const std::string& folder() const { return folder_; }
  // How many bytes were written to it so far, or errno when that is not
  // known. Its bytes are read through fd() from there on, never all at once.
  std::expected<std::uint64_t, int> WrittenSize() const;

 private:
  TempFile(UniqueFd fd, std::string folder) : fd_(std::move(fd)), folder_(std::move(folder)) {}
  UniqueFd fd_;
  std::string folder_;
};

}  // namespace filesafe
