#include "same_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "filesafe/file_policy.h"

namespace cli {

FileKey KeyOf(const std::string& path) {
  FileKey key;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    key.exists = true;
    key.device = st.st_dev;
    key.inode = st.st_ino;
    return key;
  }
  // A chain too long or unreadable ends where it stopped: the write fails
  // there too, so nothing is hidden by that.
  const std::filesystem::path end = filesafe::FollowLinks(path).value_or(path);
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(end, error);
  if (error) absolute = end;  // no current folder to resolve against
  // weakly_canonical resolves every folder that exists (links, "..", ".")
  // and keeps the rest as written, made normal.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  key.path = (error ? absolute.lexically_normal() : resolved).string();
  return key;
}

}  // namespace cli
