/*
 * Mixes interleaved frames to mono, and builds the default ReadMono on a source's own Read.
 */
#include "media/sound_source.h"

#include <algorithm>

namespace media {

void MixToMono(const float* frames, std::size_t channels, std::span<float> mono) {
  const std::size_t count = mono.size();
  if (channels == 1) {
    std::copy_n(frames, count, mono.begin());
  } else if (channels == 2) {
    for (std::size_t i = 0; i < count; ++i) mono[i] = (frames[2 * i] + frames[2 * i + 1]) * 0.5f;
  } else {
    const auto divisor = static_cast<float>(channels);
    for (std::size_t i = 0; i < count; ++i) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
      mono[i] = sum / divisor;
    }
  }
}

std::expected<std::size_t, OSErr> SoundSource::ReadMono(std::span<float> mono) {
  const auto channels = static_cast<std::size_t>(Channels());
  // Room for exactly mono.size() frames, so Read cannot return more than mono holds; the buffer is
  // kept between calls to save allocations.
  interleaved_.resize(mono.size() * channels);
  auto got = Read(interleaved_);
  // Mixes just the frames that arrived, leaving the rest of mono untouched; an error passes
  // through unchanged.
  if (got) MixToMono(interleaved_.data(), channels, mono.first(*got));
  return got;
}

}  // namespace media
