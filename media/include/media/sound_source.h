// Sound sources: the decoded sound behind a movie's sound track, measured to
// the exact frame and read as interleaved float frames of any span, sample for
// sample the same whether the span is read alone or as part of a read from the
// start. The WAVE export and the preview read every kind of sound through this
// interface: files that FFmpeg decodes (decoded_source.h), MIDI music
// (midi_source.h), and other kinds that implement it the same way.
//
// A source is used from one thread at a time. It owns whatever it decodes
// from; the caller owns the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/result_codes.h"

namespace media {

// The most channels a source may have; files with more are refused.
inline constexpr std::int32_t kMaxSourceChannels = 32;

// How a source found its length: `way` is "container clock", "packet
// headers" or "full decode" (empty where the kind of sound knows its length
// outright); where a faster way was tried and given up, `fallback` names the
// check that gave it up (empty otherwise).
struct LengthMethod {
  std::string_view way;
  std::string_view fallback;
};

class SoundSource {
 public:
  SoundSource() = default;
  SoundSource(const SoundSource&) = delete;
  SoundSource& operator=(const SoundSource&) = delete;
  virtual ~SoundSource() = default;

  // Frames a second, above 0.
  virtual std::int32_t Rate() const = 0;
  // Samples in a frame, 1 to kMaxSourceChannels.
  virtual std::int32_t Channels() const = 0;
  // The exact number of frames of the whole sound.
  virtual std::int64_t Frames() const = 0;
  // Short name of what the sound is coded in, e.g. "mp3", "pcm_s16le".
  virtual std::string_view CodecName() const = 0;
  // How Frames() was counted.
  virtual LengthMethod HowCounted() const { return {}; }

  // Starts reading the frames [start, start + count), clamped to the sound.
  // Any earlier span is abandoned.
  virtual OSErr BeginSpan(std::int64_t start, std::int64_t count) = 0;
  // True when BeginSpan reaches a span by seeking, not by reading all that
  // comes before it, so that many short spans far apart cost little.
  virtual bool SeeksDirectly() const { return false; }

  // Fills the front of `out` with whole frames of the span, channels
  // interleaved, full scale at +-1.0, and returns how many frames it wrote.
  // 0 means the span is done; it comes early when a damaged file stops
  // decoding before the span's end. ioErr when the file can no longer be read.
  virtual std::expected<std::size_t, OSErr> Read(std::span<float> out) = 0;
  // As Read, but each frame comes as the mean of its channels, one sample a
  // frame in the front of `mono`. A source that holds its frames decoded
  // already mixes them where they are, saving a copy of every sample.
  virtual std::expected<std::size_t, OSErr> ReadMono(std::span<float> mono);

  // A second source over the same sound, to read another span on another
  // thread at the same time, whose spans hold bit for bit the samples this
  // one's hold. nullptr where the kind makes none (the default), or where a
  // span read after a seek only comes close to a read from the start. A
  // twin may fail a span that this source would read (one it cannot reach
  // quickly); the caller then reads it from this source.
  virtual std::unique_ptr<SoundSource> Twin() const { return nullptr; }

  // Whether a long span is better read on a thread of its own while the
  // caller works on what was read. Not by default: a source whose library
  // keeps threads of its own busy (FluidSynth's) only loses by it.
  virtual bool ReadsAheadWell() const { return false; }

 private:
  std::vector<float> interleaved_;  // ReadMono's frames on their way to the mix
};

// The mean of each frame's channels: frames holds mono.size() frames of
// `channels` interleaved samples. Two equal channels give the same value back
// exactly, and a mean never leaves the range of its channels.
void MixToMono(const float* frames, std::size_t channels, std::span<float> mono);

// A sample as 16-bit PCM: scaled by 32768, rounded to nearest (ties to even),
// clipped to the 16-bit range; NaN is 0. Both the WAVE export and the preview
// convert with it. Inline and free of calls, so that a loop over a block of
// samples compiles to vector code.
inline std::int16_t ToPcm16(float sample) {
  if (!(sample == sample)) return 0;  // NaN
  const float scaled = sample * 32768.0f;
  if (scaled <= -32768.0f) return -32768;
  if (scaled >= 32767.0f) return 32767;
  // Adding and taking away 1.5 x 2^23 leaves a float of this size rounded to
  // a whole number, ties to even, as lrint does in the default rounding mode.
  constexpr float kRound = 12582912.0f;
  return static_cast<std::int16_t>((scaled + kRound) - kRound);
}

}  // namespace media
