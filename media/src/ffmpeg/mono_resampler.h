// Resampling of one channel of float samples with libswresample: its soxr
// engine where the installed FFmpeg has it, else its own engine with a long,
// steep filter. Neither delays the signal; the caller sets the exact output
// length itself, as the engines may differ from it by a sample.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <memory>

#include "media/result_codes.h"

namespace media {

class MonoResampler {
 public:
  enum class Engine { soxr, swr };

  MonoResampler();
  MonoResampler(const MonoResampler&) = delete;
  MonoResampler& operator=(const MonoResampler&) = delete;
  ~MonoResampler();

  // memFullErr, or paramErr when the rates cannot be converted. preferSoxr
  // false picks libswresample's own engine (for comparisons).
  OSErr Open(std::int32_t inRate, std::int32_t outRate, bool preferSoxr = true);
  Engine Used() const { return engine_; }

  // Appends to `out` what the samples in `in` give; an empty `in` flushes
  // the samples still held back, at the end.
  OSErr Process(std::span<const float> in, std::vector<float>& out);

 private:
  // libswresample's context, kept out of this header so that its users need
  // no FFmpeg headers.
  struct Swr;
  std::unique_ptr<Swr> swr_;
  Engine engine_ = Engine::soxr;
};

}  // namespace media
