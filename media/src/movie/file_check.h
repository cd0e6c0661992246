// Checks that a path names a regular file this process can read, and gives the
// result code a caller reports when it does not.
#pragma once

#include <string>

#include "filesafe/regular_file.h"
#include "media/result_codes.h"

namespace media {

// noErr; paramErr for an empty path, a folder or anything that is not a
// regular file (a device or a pipe could be read without end); fnfErr when
// nothing is there; ioErr when the file cannot be opened for reading.
OSErr CheckReadableFile(const std::string& path);

// The same with the reason: the system's text for what it refused.
MediaError CheckReadable(const std::string& path);

// Opens path for reading when it is readable by the rules above: the file
// open (the check and the reading share one opening), or the failure of
// CheckReadable.
MediaResult<filesafe::OpenedFile> OpenReadable(const std::string& path);

// The result code for a file that cannot be read, as above.
OSErr FromFileFault(filesafe::FileFault fault);

}  // namespace media
