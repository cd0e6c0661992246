// A temporary file that leaves nothing behind, whatever ends the process: it
// is made without a name in the user's temporary folder ($TMPDIR, else
// /tmp), or where the file system cannot do that, under a name PREFIX + six
// random characters that is removed at once; either way the file lives only
// as long as its descriptor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace soundexport {

class TempFile {
 public:
  // nullopt (with why set) when the file cannot be made.
  static std::optional<TempFile> Create(const std::string& prefix, std::string* why = nullptr);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  int fd() const { return fd_; }
  // The folder it was made in, for messages.
  const std::string& folder() const { return folder_; }
  // How many bytes were written to it so far; nullopt (with why set) when it
  // cannot be measured or is empty. Its bytes are read through fd() from
  // there on, never all at once.
  std::optional<std::uint64_t> WrittenSize(std::string& why) const;

 private:
  TempFile(int fd, std::string folder) : fd_(fd), folder_(std::move(folder)) {}
  int fd_ = -1;
  std::string folder_;
};

}  // namespace soundexport
