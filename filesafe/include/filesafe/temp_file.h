// A temporary file that leaves nothing behind: it is made without a name in
// the user's temporary folder ($TMPDIR, else /tmp), so that even a process
// killed outright leaves nothing. Where the file system cannot do that (FUSE
// file systems), it is made under a name PREFIX + six random characters that
// it keeps while it lives, listed for the termination handler, and removed
// once it is closed: such file systems cannot always keep a file whose name
// was removed while it is open (fusefat leaves mangled names behind and
// reads fail), so the name goes only after the file is closed.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "filesafe/temporaries.h"
#include "filesafe/unique_fd.h"

namespace filesafe {

class TempFile {
 public:
  // The file, or why it cannot be made.
  static std::expected<TempFile, std::string> Create(const std::string& prefix);

  TempFile(TempFile&&) noexcept = default;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  int fd() const { return fd_.Get(); }
  // The folder it was made in, for messages.
  const std::string& folder() const { return folder_; }
  // Makes every byte written so far readable through fd(): a FUSE file
  // system may hold the last bytes written back from reads until they are
  // flushed (fusefat does). Nothing to do for a file without a name. errno
  // on failure.
  std::expected<void, int> Settle() const;
  // How many bytes were written to it so far (settled first), or errno when
  // that is not known. Its bytes are read through fd() from there on, never
  // all at once.
  std::expected<std::uint64_t, int> WrittenSize() const;

 private:
  TempFile(UniqueFd fd, std::string folder) : fd_(std::move(fd)), folder_(std::move(folder)) {}
  UniqueFd fd_;
  std::string folder_;
  std::string name_;                      // empty for a file without a name
  std::unique_ptr<PendingName> pending_;  // lists name_ while it exists
};

}  // namespace filesafe
