// The start of the media services: a check that the FFmpeg libraries found
// at run time are the ones the program was built against, and a quiet log.
#pragma once

#include <expected>
#include <string>

namespace media {

// Starts the media services once per process. Fails, saying which library,
// when the FFmpeg libraries found at run time are not the ones the program
// was built against (major versions differ).
std::expected<void, std::string> StartMediaServices();

}  // namespace media
