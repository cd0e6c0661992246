// Resampling of one channel of float samples with libswresample: its soxr
// engine where the installed FFmpeg has it, else its own engine with a long,
// steep filter. Neither delays the signal; the caller sets the exact output
// length itself, as the engines may differ from it by a sample.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "av_owners.h"
#include "media/sound_movie.h"

namespace media {

class MonoResampler {
 public:
  enum class Engine { soxr, swr };

  // memFullErr, or paramErr when the rates cannot be converted. preferSoxr
  // false picks libswresample's own engine (for comparisons).
  OSErr Open(std::int32_t inRate, std::int32_t outRate, bool preferSoxr = true);
  Engine Used() const { return engine_; }

  // Appends to `out` what the samples in `in` give; an empty `in` flushes
  // the samples still held back, at the end.
  OSErr Process(std::span<const float> in, std::vector<float>& out);

 private:
  av::SwrContextPtr swr_;
  Engine engine_ = Engine::soxr;
};

}  // namespace media
