// WAVE export: a span of a sound source mixed down to mono (the mean of its
// channels), resampled to 11025 Hz and written as 16-bit little-endian PCM in
// a canonical RIFF WAVE file with the 44-byte header. The output always holds
// exactly WaveSampleCount(frames, rate) samples.
#pragma once

#include <cstdint>
#include <string>

#include "media/sound_movie.h"

namespace media {

class SoundSource;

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
