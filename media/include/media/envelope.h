// The envelope of a sound: its outline for drawing, the lowest and the highest
// sample (channels mixed to their mean, as the export mixes them) of each of a
// number of equal columns across the whole sound. Music is drawn from its
// rendering, a classic Mac sound from its samples, anything else from what
// FFmpeg decodes; long files are read in two halves at once. A long file can
// first be sketched from a few short stretches of each column, which costs a
// tenth of reading it all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/result_codes.h"
#include "media/wave_export.h"

namespace media {

class SoundSource;

struct Envelope {
  std::int64_t first = 0;   // the first frame the columns hold
  std::int64_t frames = 0;  // frames the columns hold: the whole sound, or a stretch of it
  std::int32_t rate = 0;
  // One pair per column, full scale at +-1. A column that no frame falls in
  // (a sound of fewer frames than columns) has low above high.
  std::vector<float> low;
  std::vector<float> high;
  bool sketched = false;  // from stretches of each column, not every frame

  // columns empty columns for a sound of frames frames.
  static Envelope Empty(int columns, std::int64_t frames, std::int32_t rate);
  // Folds another envelope of the same sound and columns into this one.
  void Merge(const Envelope& other);
};

// Reads the frames [first, first + count) of source and folds each into its
// column of envelope (frame f falls in column (f - envelope.first) x columns /
// envelope.frames).
// noErr, the source's failure, or userCanceledErr when stop said so.
OSErr AddToEnvelope(SoundSource& source, std::int64_t first, std::int64_t count, Envelope& envelope,
                    const StopFn& stop = {});

// Reads three stretches of a tenth of a second, spread over each column of
// [firstColumn, endColumn), into envelope.
OSErr SketchEnvelope(SoundSource& source, std::int64_t firstColumn, std::int64_t endColumn, Envelope& envelope,
                     const StopFn& stop = {});

enum class EnvelopeDetail {
  EveryFrame,
  // A sketch where it pays: a sound of ten minutes or more whose source
  // seeks; every frame otherwise.
  SketchLongSounds,
  // The same sketch, or no columns at all (and nothing read) where a
  // sketch does not pay.
  SketchOrNothing,
};

// The envelope of the whole sound at path in columns columns (1 to 100000),
// or why the sound cannot be read (as for OpenSoundFile), or
// userCanceledErr when stop said so.
MediaResult<Envelope> ComputeEnvelope(const std::string& path, int columns, const StopFn& stop = {},
                                      EnvelopeDetail detail = EnvelopeDetail::EveryFrame);

}  // namespace media
