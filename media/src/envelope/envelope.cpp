#include "media/envelope.h"
#include "media/sound_movie.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <thread>

#include "media/processors.h"
#include "mono_blocks.h"
#include "media/sound_source.h"

namespace media {

namespace {

constexpr int kMaxColumns = 100000;
constexpr std::size_t kBlockFrames = 16384;
// Below this many frames a second reader costs more than it saves.
constexpr std::int64_t kSplitFrames = std::int64_t{44100} * 60;

}  // namespace

Envelope Envelope::Empty(int columns, std::int64_t frames, std::int32_t rate) {
  Envelope envelope;
  envelope.frames = frames;
  envelope.rate = rate;
  const auto n = static_cast<std::size_t>(std::clamp(columns, 1, kMaxColumns));
  envelope.low.assign(n, std::numeric_limits<float>::max());
  envelope.high.assign(n, std::numeric_limits<float>::lowest());
  return envelope;
}

void Envelope::Merge(const Envelope& other) {
  const std::size_t n = std::min(low.size(), other.low.size());
  for (std::size_t i = 0; i < n; ++i) {
    low[i] = std::min(low[i], other.low[i]);
    high[i] = std::max(high[i], other.high[i]);
  }
}

OSErr ReadMonoBlocks(SoundSource& source, std::int64_t first, std::int64_t count, const StopFn& stop,
                     const std::function<void(std::int64_t frame, std::span<const float> mono)>& take) {
  if (count <= 0) return noErr;
  if (const OSErr err = source.BeginSpan(first, count); err != noErr) return err;
  std::vector<float> mono(kBlockFrames);
  std::int64_t frame = first;
  // Bounded: every turn reads at least one frame of a span of count frames.
  while (frame < first + count) {
    if (stop && stop()) return userCanceledErr;
    auto got = source.ReadMono(mono);
    if (!got) return got.error();
    if (*got == 0) break;
    take(frame, std::span(mono).first(*got));
    frame += static_cast<std::int64_t>(*got);
  }
  return noErr;
}

OSErr AddToEnvelope(SoundSource& source, std::int64_t first, std::int64_t count, Envelope& envelope,
                    const StopFn& stop) {
  const auto columns = static_cast<std::int64_t>(envelope.low.size());
  if (columns == 0 || envelope.frames <= 0 || count <= 0) return noErr;
  return ReadMonoBlocks(source, first, count, stop, [&envelope, columns](std::int64_t frame,
                                                                         std::span<const float> mono) {
    // The column changes rarely within a block: it is worked out once per
    // run of frames that share it.
    std::size_t i = 0;
    while (i < mono.size()) {
      const std::int64_t column =
          std::clamp<std::int64_t>((frame - envelope.first) * columns / envelope.frames, 0, columns - 1);
      // The first frame of the next column: ceil((column + 1) x frames / columns).
      const std::int64_t nextStart = envelope.first + ((column + 1) * envelope.frames + columns - 1) / columns;
      const auto run = static_cast<std::size_t>(
          std::clamp<std::int64_t>(nextStart - frame, 1, static_cast<std::int64_t>(mono.size() - i)));
      float low = envelope.low[static_cast<std::size_t>(column)];
      float high = envelope.high[static_cast<std::size_t>(column)];
      for (const float sample : mono.subspan(i, run)) {
        low = std::min(low, sample);
        high = std::max(high, sample);
      }
      envelope.low[static_cast<std::size_t>(column)] = low;
      envelope.high[static_cast<std::size_t>(column)] = high;
      i += run;
      frame += static_cast<std::int64_t>(run);
    }
  });
}

OSErr SketchEnvelope(SoundSource& source, std::int64_t firstColumn, std::int64_t endColumn, Envelope& envelope,
                     const StopFn& stop) {
  const auto columns = static_cast<std::int64_t>(envelope.low.size());
  const std::int64_t frames = envelope.frames;
  const std::int64_t stretch = std::max<std::int64_t>(source.Rate() / 10, 1);
  for (std::int64_t c = std::max<std::int64_t>(firstColumn, 0); c < std::min(endColumn, columns); ++c) {
    // The frames of column c: from ceil(c x frames / columns) on.
    const std::int64_t from = envelope.first + (c * frames + columns - 1) / columns;
    const std::int64_t length = envelope.first + ((c + 1) * frames + columns - 1) / columns - from;
    const std::int64_t count = std::clamp<std::int64_t>(length / 6, 1, stretch);
    for (std::int64_t k = 0; k < 3 && length > 0; ++k) {
      const std::int64_t at = from + length * (2 * k + 1) / 6 - count / 2;
      if (const OSErr err = AddToEnvelope(source, std::max(at, from), count, envelope, stop); err != noErr)
        return err;
    }
  }
  return noErr;
}

namespace {

// Below this many seconds a sketch saves too little to be worth showing.
constexpr std::int64_t kSketchSeconds = 600;

// What one reader does with its source: the half it is given of the frames,
// or of the columns.
using ReadHalf = std::function<OSErr(SoundSource& source, bool second, Envelope& into, const StopFn& stop)>;

// One reader on a movie of its own.
MediaError ReadPart(const std::string& path, bool second, Envelope& part, const ReadHalf& read,
                    const StopFn& stop) {
  auto opened = OpenSoundFile(path);
  if (!opened) return std::move(opened.error());
  const std::unique_ptr<Movie> movie = std::move(*opened);
  SoundSource* source = movie->GetSoundSource();
  if (source == nullptr || source->Frames() != part.frames) return {ioErr, "the file changed while it was read"};
  return {read(*source, second, part, stop), {}};
}

}  // namespace

MediaResult<Envelope> ComputeEnvelope(const std::string& path, int columns, const StopFn& stop,
                                      EnvelopeDetail detail) {
  auto opened = OpenSoundFile(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::unique_ptr<Movie> movie = std::move(*opened);
  SoundSource* source = movie->GetSoundSource();
  if (source == nullptr) return std::unexpected(MediaError{invalidMedia, {}});
  const std::int64_t frames = source->Frames();
  Envelope envelope = Envelope::Empty(columns, frames, source->Rate());

  // Music is rendered from its beginning and a Mac sound is small: one
  // reader. A long decoded file is read in two halves at once, the second
  // on a movie of its own, since decoding is what takes the time.
  const bool decoded = movie->Route() == MovieRoute::Sound || movie->Route() == MovieRoute::Database;
  const bool split = decoded && frames >= kSplitFrames && AllowedCores().size() > 1;
  envelope.sketched = detail != EnvelopeDetail::EveryFrame && decoded && source->SeeksDirectly() &&
                      frames >= kSketchSeconds * envelope.rate;
  if (detail == EnvelopeDetail::SketchOrNothing && !envelope.sketched) {
    envelope.low.clear();
    envelope.high.clear();
    return envelope;
  }
  const auto halfColumns = static_cast<std::int64_t>(envelope.low.size()) / 2;
  const bool sketched = envelope.sketched;
  const ReadHalf read = [sketched, halfColumns](SoundSource& from, bool second, Envelope& into,
                                                const StopFn& until) {
    if (sketched) {
      return second ? SketchEnvelope(from, halfColumns, static_cast<std::int64_t>(into.low.size()), into, until)
                    : SketchEnvelope(from, 0, halfColumns, into, until);
    }
    const std::int64_t half = into.frames / 2;
    return second ? AddToEnvelope(from, half, into.frames - half, into, until)
                  : AddToEnvelope(from, 0, half, into, until);
  };
  if (!split) {
    OSErr err = read(*source, false, envelope, stop);
    if (err == noErr) err = read(*source, true, envelope, stop);
    if (err != noErr) return std::unexpected(MediaError{err, {}});
    return envelope;
  }

  // The first half is read from the movie already open, the second from a
  // movie of its own.
  Envelope second = Envelope::Empty(columns, frames, envelope.rate);
  // Either half failing stops the other.
  std::atomic<bool> failed{false};
  const StopFn stopEither = [&stop, &failed] { return failed.load() || (stop && stop()); };
  MediaError secondResult;
  {
    std::jthread other([&] {
      secondResult = ReadPart(path, true, second, read, stopEither);
      if (!secondResult.ok()) failed = true;
    });
    MediaError firstResult{read(*source, false, envelope, stopEither), {}};
    if (!firstResult.ok()) {
      failed = true;
      other.join();
      // The half that failed on its own says why; the other only stopped.
      if (firstResult.code == userCanceledErr && !secondResult.ok()) return std::unexpected(std::move(secondResult));
      return std::unexpected(std::move(firstResult));
    }
  }
  if (!secondResult.ok()) return std::unexpected(std::move(secondResult));
  envelope.Merge(second);
  return envelope;
}

}  // namespace media
