#include "media/outline.h"
#include "media/sound_movie.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <utility>

#include "media/processors.h"
#include "media/sound_source.h"
#include "mono_blocks.h"

namespace media {

namespace {

// Below this many frames a second reader costs more than it saves.
constexpr std::int64_t kSplitFrames = std::int64_t{44100} * 60;
// Runs of a level that the next coarser one joins.
constexpr std::int64_t kStep = 4;
// A column is drawn from runs at most this fraction of it.
constexpr std::int64_t kRunsPerColumn = 16;

constexpr float kEmptyLow = std::numeric_limits<float>::max();
constexpr float kEmptyHigh = std::numeric_limits<float>::lowest();

// Reads the frames [first, first + count) of source, mixed to the mean of
// their channels, into outline.
OSErr AddToOutline(SoundSource& source, std::int64_t first, std::int64_t count, Outline& outline,
                   const StopFn& stop) {
  return ReadMonoBlocks(source, first, count, stop,
                        [&outline](std::int64_t frame, std::span<const float> mono) { outline.Add(frame, mono); });
}

}  // namespace

Outline::Outline(std::int64_t frames, std::int32_t rate, std::int64_t mostBins)
    : m_frames(std::max<std::int64_t>(frames, 0)), m_rate(rate) {
  const std::int64_t most = std::max<std::int64_t>(mostBins, 1);
  // Bounded: the grain doubles until the runs fit, at most 63 times.
  while ((m_frames + m_grain - 1) / m_grain > most) m_grain *= 2;
  Level finest;
  finest.run = m_grain;
  const auto bins = static_cast<std::size_t>((m_frames + m_grain - 1) / m_grain);
  finest.low.assign(bins, kEmptyLow);
  finest.high.assign(bins, kEmptyHigh);
  m_levels.push_back(std::move(finest));
}

std::size_t Outline::Bytes() const {
  std::size_t bytes = 0;
  for (const Level& level : m_levels) bytes += (level.low.capacity() + level.high.capacity()) * sizeof(float);
  return bytes;
}

void Outline::Add(std::int64_t first, std::span<const float> mono) {
  Level& finest = m_levels.front();
  const auto bins = static_cast<std::int64_t>(finest.low.size());
  std::int64_t frame = std::max<std::int64_t>(first, 0);
  std::size_t i = static_cast<std::size_t>(frame - first);
  while (i < mono.size() && frame < m_frames) {
    const std::int64_t bin = frame / m_grain;
    if (bin >= bins) break;
    // The samples that share this run.
    const auto run = static_cast<std::size_t>(
        std::min<std::int64_t>((bin + 1) * m_grain - frame, static_cast<std::int64_t>(mono.size() - i)));
    const auto at = static_cast<std::size_t>(bin);
    // Values, not positions, so that the loop runs in vector registers.
    float low = finest.low[at];
    float high = finest.high[at];
    for (const float sample : mono.subspan(i, run)) {
      low = std::min(low, sample);
      high = std::max(high, sample);
    }
    finest.low[at] = low;
    finest.high[at] = high;
    i += run;
    frame += static_cast<std::int64_t>(run);
  }
}

void Outline::Finish() {
  m_levels.resize(1);
  // Bounded: each level has a quarter of the runs of the one before.
  while (m_levels.back().low.size() > 1) {
    const Level& finer = m_levels.back();
    Level coarser;
    coarser.run = finer.run * kStep;
    const std::size_t n = (finer.low.size() + kStep - 1) / kStep;
    coarser.low.assign(n, kEmptyLow);
    coarser.high.assign(n, kEmptyHigh);
    for (std::size_t k = 0; k < finer.low.size(); ++k) {
      coarser.low[k / kStep] = std::min(coarser.low[k / kStep], finer.low[k]);
      coarser.high[k / kStep] = std::max(coarser.high[k / kStep], finer.high[k]);
    }
    m_levels.push_back(std::move(coarser));
  }
}

Envelope Outline::Columns(std::int64_t from, std::int64_t to, int n) const {
  from = std::clamp<std::int64_t>(from, 0, m_frames);
  to = std::clamp<std::int64_t>(to, from, m_frames);
  const std::int64_t length = to - from;
  Envelope envelope = Envelope::Empty(n, length, m_rate);
  envelope.first = from;
  const auto columns = static_cast<std::int64_t>(envelope.low.size());
  if (length == 0) return envelope;
  envelope.sketched = m_grain > 1 && m_grain * kRunsPerColumn * columns > length;
  const auto finest = static_cast<std::int64_t>(m_levels.front().low.size());
  for (std::int64_t c = 0; c < columns; ++c) {
    const std::int64_t a = from + (c * length + columns - 1) / columns;
    const std::int64_t e = from + ((c + 1) * length + columns - 1) / columns;
    if (a >= e) continue;  // no frame falls in this column
    // The finest runs nearest the column's edges; a column narrower than a
    // run takes the run it starts in.
    std::int64_t lo = (a + m_grain / 2) / m_grain;
    std::int64_t hi = (e + m_grain / 2) / m_grain;
    if (hi <= lo) {
      lo = a / m_grain;
      hi = lo + 1;
    }
    lo = std::clamp<std::int64_t>(lo, 0, finest - 1);
    hi = std::clamp<std::int64_t>(hi, lo + 1, finest);
    // Runs [lo, hi) of the finest level, taken from the coarsest levels
    // that cover them whole: at each level the runs at either end that do
    // not fill a run of the next are folded in, the rest goes up a level.
    float low = kEmptyLow;
    float high = kEmptyHigh;
    const auto fold = [&low, &high](const Level& level, std::int64_t at) {
      low = std::min(low, level.low[static_cast<std::size_t>(at)]);
      high = std::max(high, level.high[static_cast<std::size_t>(at)]);
    };
    // Bounded: each turn goes up a level, of which there are at most 32.
    for (std::size_t k = 0; lo < hi; ++k) {
      const Level& level = m_levels[k];
      if (k + 1 == m_levels.size()) {
        for (std::int64_t at = lo; at < hi; ++at) fold(level, at);
        break;
      }
      for (; lo < hi && lo % kStep != 0; ++lo) fold(level, lo);
      for (; lo < hi && hi % kStep != 0; --hi) fold(level, hi - 1);
      lo /= kStep;
      hi /= kStep;
    }
    envelope.low[static_cast<std::size_t>(c)] = low;
    envelope.high[static_cast<std::size_t>(c)] = high;
  }
  return envelope;
}

namespace {

// The frames [first, first + count) of the sound at path, read on a movie
// of its own into outline.
MediaError ReadOutlinePart(const std::string& path, std::int64_t first, std::int64_t count, Outline& outline,
                           const StopFn& stop) {
  auto opened = OpenSoundFile(path);
  if (!opened) return std::move(opened.error());
  const std::unique_ptr<Movie> movie = std::move(*opened);
  SoundSource* source = movie->GetSoundSource();
  if (source == nullptr || source->Frames() != outline.Frames()) return {ioErr, "the file changed while it was read"};
  return {AddToOutline(*source, first, count, outline, stop), {}};
}

}  // namespace

MediaResult<std::shared_ptr<const Outline>> ComputeOutline(const std::string& path, const StopFn& stop) {
  auto opened = OpenSoundFile(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::unique_ptr<Movie> movie = std::move(*opened);
  SoundSource* source = movie->GetSoundSource();
  if (source == nullptr) return std::unexpected(MediaError{invalidMedia, {}});
  auto outline = std::make_shared<Outline>(source->Frames(), source->Rate());
  const std::int64_t frames = outline->Frames();

  // A long decoded file is read in two halves at once, the second on a
  // movie of its own; they meet at the edge of a run, so that each fills
  // runs of its own.
  const MovieRoute route = movie->Route();
  const bool decoded = route == MovieRoute::Sound || route == MovieRoute::Database;
  const std::int64_t half = frames / 2 / outline->Grain() * outline->Grain();
  if (!decoded || frames < kSplitFrames || AllowedCores().size() < 2 || half == 0) {
    if (const OSErr err = AddToOutline(*source, 0, frames, *outline, stop); err != noErr)
      return std::unexpected(MediaError{err, {}});
    outline->Finish();
    return std::shared_ptr<const Outline>(std::move(outline));
  }
  // Either half failing stops the other.
  std::atomic<bool> failed{false};
  const StopFn stopEither = [&stop, &failed] { return failed.load() || (stop && stop()); };
  MediaError secondResult;
  MediaError firstResult;
  {
    std::jthread other([&] {
      secondResult = ReadOutlinePart(path, half, frames - half, *outline, stopEither);
      if (!secondResult.ok()) failed = true;
    });
    firstResult = MediaError{AddToOutline(*source, 0, half, *outline, stopEither), {}};
    if (!firstResult.ok()) failed = true;
  }
  // The half that failed on its own says why; the other only stopped.
  if (!firstResult.ok() && !(firstResult.code == userCanceledErr && !secondResult.ok()))
    return std::unexpected(std::move(firstResult));
  if (!secondResult.ok()) return std::unexpected(std::move(secondResult));
  outline->Finish();
  return std::shared_ptr<const Outline>(std::move(outline));
}

MediaResult<Envelope> ReadColumns(const std::string& path, std::int64_t from, std::int64_t to, int n,
                                  const StopFn& stop) {
  auto opened = OpenSoundFile(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::unique_ptr<Movie> movie = std::move(*opened);
  SoundSource* source = movie->GetSoundSource();
  if (source == nullptr) return std::unexpected(MediaError{invalidMedia, {}});
  from = std::clamp<std::int64_t>(from, 0, source->Frames());
  to = std::clamp<std::int64_t>(to, from, source->Frames());
  Envelope envelope = Envelope::Empty(n, to - from, source->Rate());
  envelope.first = from;
  if (const OSErr err = AddToEnvelope(*source, from, to - from, envelope, stop); err != noErr)
    return std::unexpected(MediaError{err, {}});
  return envelope;
}

}  // namespace media
