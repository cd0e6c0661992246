// Telling whether two paths name one file, before anything is written: the
// command line refuses to write one output twice, or over an input, however
// the paths are spelled (relative, through symbolic links, hard links).
#pragma once

#include <sys/types.h>

#include <compare>
#include <string>

namespace cli {

// Where a write to a path lands. A file that exists is known by its device
// and inode, so that hard links and every spelling of its path compare
// equal; one that does not exist yet by the path it would be created at:
// symbolic links at its name followed (a write follows them, even where they
// lead nowhere yet) and its folder resolved.
struct FileKey {
  bool exists = false;
  dev_t device = 0;  // when it exists; 0 otherwise
  ino_t inode = 0;
  std::string path;  // when it does not exist: the resolved path; empty otherwise

  // Ordered, so that many paths are compared through a map.
  auto operator<=>(const FileKey&) const = default;
};

FileKey KeyOf(const std::string& path);

}  // namespace cli
