// WAVE export: a span of a sound source mixed down to mono (the mean of its
// channels), resampled to 11025 Hz and written as 16-bit little-endian PCM in
// a canonical RIFF WAVE file with the 44-byte header. The output always holds
// exactly WaveSampleCount(frames, rate) samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "media/result_codes.h"

namespace media {

class SoundSource;

// The WAVE file a database holds: 16-bit mono samples at this rate, after a
// header of this many bytes.
inline constexpr std::int32_t kWaveRate = 11025;
inline constexpr std::size_t kWaveHeaderBytes = 44;

// Called now and then during a conversion with the fraction done (0 to 1).
using ProgressFn = std::function<void(double fraction)>;
// Asked between blocks of work whether to stop; true ends the work with
// userCanceledErr. It may be called from the working thread only.
using StopFn = std::function<bool()>;

// How exported samples are looked at and scaled on their way out: each block
// of resampled samples (11025 Hz mono, full scale at +-1) is handed to
// observe, then multiplied by gain and rounded to 16 bits; clipped counts the
// samples that the gain pushed past full scale. With shape, the scaled block
// is handed to it before it is rounded, with the index of its first sample in
// the span and the span's length in samples, to change in place. With gain 1
// and no shape the samples are exactly those of an export without shaping.
struct ExportShaping {
  double gain = 1.0;
  std::function<void(std::span<const float> samples)> observe;
  std::function<void(std::span<float> samples, std::int64_t first, std::int64_t length)> shape;
  std::int64_t clipped = 0;
};


// The threads a long span may be decoded on while it is exported: by
// default the processors this process may run on, at most 4. Several
// exports run at once (a batch's jobs) keep the processors busy themselves,
// so each is best given 1: decoded on the exporting thread alone.
void SetExportThreads(unsigned threads);

// round(frames x 11025 / rate), halves rounded up; 0 for no frames or no rate.
std::int64_t WaveSampleCount(std::int64_t frames, std::int32_t rate);

// Writes the frames [start, start + frames) of the source to outPath.
// emptySelection when frames is 0 or less, badDataErr when nothing of the
// span decodes, writErr when the file cannot be created or written (with the
// system's reason), ioErr when the source can no longer be read. A span that stops decoding early is completed with silence.
// progress, if set, is called a few times a second at most and once with 1.0
// at the end.
MediaError ExportWave(SoundSource& source, std::int64_t start, std::int64_t frames, const std::string& outPath,
                      const ProgressFn& progress = {});
// The same into an open, empty file, from its current offset; fd stays open.
// shaping, if given, looks at and scales the samples (see ExportShaping);
// stop, if given, is asked before each block and ends the export with
// userCanceledErr.
MediaError ExportWave(SoundSource& source, std::int64_t start, std::int64_t frames, int outFd,
                      const ProgressFn& progress = {}, ExportShaping* shaping = nullptr, const StopFn& stop = {});

}  // namespace media
