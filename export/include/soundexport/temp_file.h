// A temporary file that is removed when its owner goes, on every path.
#pragma once

#include <optional>
#include <string>

namespace soundexport {

class TempFile {
 public:
  // Creates a new, empty file named PREFIX + six random characters in the
  // user's temporary folder ($TMPDIR, else /tmp); nullopt when it cannot.
  static std::optional<TempFile> Create(const std::string& prefix, std::string* why = nullptr);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::string& path() const { return path_; }
  void Remove();

 private:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace soundexport
