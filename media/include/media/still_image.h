// Telling a still image from a sound or movie file, so that the Save command
// can say that pictures are not converted.
#pragma once

#include <string>

namespace media {

// True when the file is a still image (PNG, JPEG, GIF, BMP, TIFF, WebP, ...).
bool IsStillImage(const std::string& path);

}  // namespace media
