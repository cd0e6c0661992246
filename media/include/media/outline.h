// A sound's outline at several resolutions, kept while the sound is read
// once, so that the waveform band can draw any stretch of it at any zoom
// without reading the file again: the lowest and highest sample (channels
// mixed to their mean) of every run of Grain() frames, and of runs four,
// sixteen, ... times as long. A sound of up to kMostBins frames keeps every
// sample (a grain of one frame); a longer one the smallest power-of-two
// grain that keeps the finest level within kMostBins runs, so that the
// outline of any sound takes at most about 22 MB.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/envelope.h"
#include "media/result_codes.h"
#include "media/wave_export.h"

namespace media {

class Outline {
 public:
  static constexpr std::int64_t kMostBins = std::int64_t{1} << 21;

  // An outline of a sound of frames frames with nothing read yet;
  // mostBins bounds the finest level (tests make it small).
  Outline(std::int64_t frames, std::int32_t rate, std::int64_t mostBins = kMostBins);

  std::int64_t Frames() const { return m_frames; }
  std::int32_t Rate() const { return m_rate; }
  // Frames in a run of the finest level.
  std::int64_t Grain() const { return m_grain; }
  // Memory the levels take.
  std::size_t Bytes() const;

  // Folds mono samples, the first of them frame first, into the finest
  // level. Two threads may add at once where their frames fall in
  // different runs (split at a multiple of Grain()).
  void Add(std::int64_t first, std::span<const float> mono);
  // Builds the coarser levels from the finest, once everything is added.
  void Finish();

  // The columns of the frames [from, to) split into n equal columns as an
  // envelope does (column c holds the frames from ceil(c x (to - from) / n)
  // on), each the lowest and highest sample of its frames, with its edges
  // taken to the nearest edge of a finest run: exact with a grain of one
  // frame. Where the grain is more than a sixteenth of a column (a long
  // sound at deep zoom) the columns are marked sketched: the frames must be
  // read from the file to draw them well (ReadColumns). Finish() first.
  Envelope Columns(std::int64_t from, std::int64_t to, int n) const;

 private:
  struct Level {
    std::int64_t run = 1;  // frames in a run
    std::vector<float> low;
    std::vector<float> high;
  };

  std::int64_t m_frames;
  std::int32_t m_rate;
  std::int64_t m_grain = 1;
  std::vector<Level> m_levels;
};

// The outline of the whole sound at path, read once (a long file in two
// halves at once, as the envelope is), or why the sound cannot be read, or
// userCanceledErr when stop said so.
MediaResult<std::shared_ptr<const Outline>> ComputeOutline(const std::string& path, const StopFn& stop = {});

// Reads the frames [from, to) of the sound at path (a seek, not the whole
// file where the source seeks) into n columns of an envelope whose first is
// from.
MediaResult<Envelope> ReadColumns(const std::string& path, std::int64_t from, std::int64_t to, int n,
                                  const StopFn& stop = {});

}  // namespace media
