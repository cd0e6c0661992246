// Names for files and folders made beside a target until they take its name.
#pragma once

#include <string>

namespace filesafe {

// A name for a new file or folder in folder that no one is likely to use
// (".BASE.xxxxxxxx.tmp"); the creation (O_EXCL, linkat, mkdir) still checks
// that it is free. base is kept as far as the folder's name limit allows,
// so any name that the target can have, its temporary can have too.
std::string TempNameBeside(const std::string& folder, const std::string& base);

// The folder part of path ("." for a bare name) and its last part.
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

}  // namespace filesafe
