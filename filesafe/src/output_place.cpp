#include "filesafe/output_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "filesafe/file_policy.h"

namespace filesafe {

namespace {

namespace fs = std::filesystem;

// Whether the file at path (links followed) is the file home.
bool Is(const fs::path& path, const FileIdentity& home) {
  const std::optional<FileIdentity> there = IdentifyFile(path.string());
  return there && there->SameFile(home);
}

// Whether the folder that holds the name path is home or lies under it. The
// folder is resolved (links, ".", ".."); every folder from there up to the
// root that exists is compared with home as a file.
bool PlacedUnder(const fs::path& path, const FileIdentity& home) {
  fs::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  std::error_code error;
  fs::path absolute = fs::absolute(parent, error);
  if (error) absolute = parent;
  const fs::path resolved = fs::weakly_canonical(absolute, error);
  fs::path at = error ? absolute.lexically_normal() : resolved;
  for (;;) {
    if (Is(at, home)) return true;
    if (!at.has_relative_path()) return false;  // the root
    at = at.parent_path();
  }
}

// Whether id is one of the files under folder (links in it followed).
bool HeldBy(const fs::path& folder, const FileIdentity& id) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    if (Is(it->path(), id)) return true;
  }
  return false;
}

}  // namespace

bool InsideFolder(const std::string& path, const std::string& folder) {
  struct stat st {};
  if (path.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const std::optional<FileIdentity> home = IdentifyFile(folder);
  if (!home) return false;
  // A chain of links too long or unreadable ends where it stopped.
  const fs::path end = FollowLinks(path).value_or(path);
  if (const std::optional<FileIdentity> there = IdentifyFile(end.string())) {
    if (there->SameFile(*home) || HeldBy(folder, *there)) return true;
  }
  return PlacedUnder(path, *home) || PlacedUnder(end, *home);
}

}  // namespace filesafe
