// The start of the media services: a check that the FFmpeg libraries found
// at run time are the ones the program was built against, and a quiet log.
#pragma once

#include <string>

namespace media {

// Starts the media services once per process: false (with why set) when the
// FFmpeg libraries found at run time are not the ones the program was built
// against (major versions differ).
bool StartMediaServices(std::string* why = nullptr);

}  // namespace media
