// Where a write would land, compared with a folder that is being read: a
// file made from a folder's files must not be written into that folder (or
// over it, or over one of its files by another name), where it would change
// what is being read and leave the folder holding what was made of it.
#pragma once

#include <string>

namespace filesafe {

// True when writing to path would write to folder itself, to a file in it
// or in a folder under it, or to a file that is also one of folder's own
// files. Paths are compared as files, not as text: the folder that path
// names is resolved with symbolic links followed (both where path itself
// sits and where a chain of links at its name ends, since a write goes to
// the end of the chain while the link stays in its folder), and an existing
// file at path is compared by device and inode with the folder and every
// file under it (links in the folder followed), so that hard links and
// other spellings compare equal. False when folder is no folder: there is
// nothing there to damage.
bool InsideFolder(const std::string& path, const std::string& folder);

}  // namespace filesafe
