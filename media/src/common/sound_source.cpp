#include "media/sound_source.h"

#include <cmath>

namespace media {

std::int16_t ToPcm16(float sample) {
  if (!(sample == sample)) return 0;  // NaN
  const float scaled = sample * 32768.0f;
  if (scaled <= -32768.0f) return -32768;
  if (scaled >= 32767.0f) return 32767;
  return static_cast<std::int16_t>(std::lrint(scaled));
}

}  // namespace media
