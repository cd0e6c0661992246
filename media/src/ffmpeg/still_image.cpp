/*
 * Reports whether a file holds a still picture; one that cannot be opened gives false.
 */
#include "media/still_image.h"

#include "av_input.h"

namespace media {

bool IsStillImage(const std::string& path) {
  auto input = OpenInput(path);
  return input && HoldsStillPicture(**input);
}

}  // namespace media
