// Rewriting a Standard MIDI File into one millisecond-timed track.
#include "midi/midi_playable.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "byteio/byte_reader.h"
#include "byteio/reason_text.h"
#include "midi_track.h"

namespace media {
namespace {

constexpr std::size_t kChunkHeaderBytes = 8;
constexpr int kMaxQuantityBytes = 4;
// At the default tempo, 500 ticks a quarter note make a tick a millisecond.
constexpr std::uint16_t kPlayableDivision = 500;
// The largest delta time a variable-length quantity holds.
constexpr std::int64_t kMaxDelta = 0x0FFF'FFFF;

struct Event {
  std::int64_t tick = 0;
  std::uint32_t dataOffset = 0;  // into the file: the bytes after the status byte
  std::uint32_t dataSize = 0;
  std::uint8_t status = 0;       // a channel status, or 0xF0
};

struct Collected {
  std::vector<Event> events;
  std::vector<TempoChange> tempos;
  std::int64_t lastTick = 0;
  std::int64_t eventsRead = 0;  // every event, as ReadMidiFile counts them
};

void WriteQuantity(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[kMaxQuantityBytes];
  int count = 0;
  do {
    bytes[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && count < kMaxQuantityBytes);
  while (count > 1) out.push_back(static_cast<std::uint8_t>(bytes[--count] | 0x80));
  out.push_back(bytes[0]);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// One track's events, read by the same rules as ReadMidiFile.
std::expected<void, std::string> CollectTrack(std::span<const std::uint8_t> smf, std::size_t chunkStart,
                                              std::size_t chunkSize, int number, std::int64_t maxEvents,
                                              Collected& out) {
  const auto walk = WalkTrack(smf.subspan(chunkStart, chunkSize), number, maxEvents, out.eventsRead,
                              [&](const TrackEvent& event) {
    const auto at = static_cast<std::uint32_t>(chunkStart + event.dataOffset);
    const auto size = static_cast<std::uint32_t>(event.data.size());
    if (event.status < 0xF0) {
      out.events.push_back({event.tick, at, size, event.status});
    } else if (event.status == 0xF0) {
      // A message split into escaped packets (0xF7) is left out whole: the
      // synthesizer only takes complete messages.
      if (!event.data.empty() && event.data.back() == 0xF7) out.events.push_back({event.tick, at, size, 0xF0});
    } else if (const std::uint32_t tempo = TempoOf(event); tempo != 0) {
      // A tempo of 0 cannot be played: the tempo before it stays.
      out.tempos.push_back({event.tick, tempo});
    }
  });
  if (!walk) return std::unexpected(walk.error());
  out.lastTick = std::max(out.lastTick, walk->lastTick);
  return {};
}

// Turns ticks, asked for in increasing order, into milliseconds from the
// start, rounded to nearest. Metrical time is summed exactly as microseconds
// times ticks-per-quarter; nothing is summed past the length limit.
class TickClock {
 public:
  TickClock(std::vector<TempoChange> tempos, int ticksPerQuarter, std::int64_t maxLengthUs)
      : tempos_(std::move(tempos)), ticksPerQuarter_(static_cast<std::uint64_t>(ticksPerQuarter)) {
    // Tracks were read one after another: a stable sort by tick keeps the
    // file order among changes at the same tick, so the later one wins.
    std::stable_sort(tempos_.begin(), tempos_.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    limit_ = static_cast<std::uint64_t>(maxLengthUs) * ticksPerQuarter_;
  }

  // SMPTE timing: a fixed number of ticks a second, num/den.
  TickClock(std::int64_t ticksPerSecondNum, std::int64_t ticksPerSecondDen, std::int64_t maxLengthUs)
      : smpteNum_(ticksPerSecondNum), smpteDen_(ticksPerSecondDen), maxLengthUs_(maxLengthUs) {}

  std::optional<std::int64_t> Ms(std::int64_t tick) {
    if (smpteNum_ > 0) {
      const std::int64_t whole = tick / smpteNum_;
      const std::int64_t rest = tick % smpteNum_;
      if (whole > maxLengthUs_ / 1'000'000 / smpteDen_ + 1) return std::nullopt;
      const std::int64_t ms = whole * 1000 * smpteDen_ + (rest * 1000 * smpteDen_ + smpteNum_ / 2) / smpteNum_;
      if (ms > maxLengthUs_ / 1000 + 1) return std::nullopt;
      return ms;
    }
    while (next_ < tempos_.size() && tempos_[next_].tick <= tick) {
      if (!Advance(tempos_[next_].tick)) return std::nullopt;
      tempo_ = tempos_[next_++].usPerQuarter;
    }
    if (!Advance(tick)) return std::nullopt;
    const std::uint64_t perMs = ticksPerQuarter_ * 1000;
    return static_cast<std::int64_t>((sum_ + perMs / 2) / perMs);
  }

 private:
  bool Advance(std::int64_t untilTick) {
    const auto ticks = static_cast<std::uint64_t>(untilTick - tick_);
    if (ticks > (limit_ - sum_) / tempo_) return false;
    sum_ += ticks * tempo_;
    tick_ = untilTick;
    return true;
  }

  std::vector<TempoChange> tempos_;
  std::size_t next_ = 0;
  std::uint64_t ticksPerQuarter_ = 1;
  std::uint64_t limit_ = 0;
  std::uint64_t sum_ = 0;  // microseconds times ticks-per-quarter up to tick_
  std::int64_t tick_ = 0;
  std::uint32_t tempo_ = kDefaultTempo;
  std::int64_t smpteNum_ = 0;
  std::int64_t smpteDen_ = 1;
  std::int64_t maxLengthUs_ = 0;
};

bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char (&id)[5]) {
  return bytes.size() >= at + 4 &&
         std::equal(id, id + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::unexpected<std::string> TooLong(std::int64_t maxLengthUs) {
  return std::unexpected(
      FormatText("the music would last more than %.0f hours", static_cast<double>(maxLengthUs) / 3.6e9));
}

}  // namespace

std::expected<PlayableMidi, std::string> MakePlayableMidi(std::span<const std::uint8_t> smf,
                                                          const MidiLimits& limits) {
  if (!StartsWith(smf, 0, "MThd")) return std::unexpected("not a Standard MIDI File (no 'MThd' header)");
  // Offsets into the file are kept in 32 bits.
  if (smf.size() > UINT32_MAX) return std::unexpected("the MIDI file is larger than 4 GB");
  ByteReader in(smf);
  in.Skip(4);
  const std::uint32_t headerLength = in.Read32();
  const int format = in.Read16();
  const int declaredTracks = in.Read16();
  const std::uint16_t division = in.Read16();
  if (!in.Ok() || headerLength < 6 || headerLength > smf.size() - kChunkHeaderBytes)
    return std::unexpected("the MIDI file's header chunk is cut off");
  if (format >= 2) return std::unexpected(FormatText("MIDI files of format %d are not supported", format));

  // The length limit keeps every sum of microseconds times ticks-per-quarter
  // (below 2^16) inside 64 bits, and every delta time of the copy below 2^28.
  const std::int64_t maxLengthUs =
      std::clamp<std::int64_t>(limits.maxLengthUs, 0, std::min(INT64_MAX >> 16, (kMaxDelta - 1) * 1000));
  std::optional<TickClock> clock;
  if (division & 0x8000) {
    const int fps = -static_cast<std::int8_t>(division >> 8);
    const int ticksPerFrame = division & 0xFF;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || ticksPerFrame == 0)
      return std::unexpected("the MIDI file's SMPTE timing cannot be read");
    // 29 frames a second stands for 30000/1001 (drop-frame).
    if (fps == 29)
      clock.emplace(30000LL * ticksPerFrame, 1001, maxLengthUs);
    else
      clock.emplace(std::int64_t{fps} * ticksPerFrame, 1, maxLengthUs);
  } else if (division == 0) {
    return std::unexpected("the MIDI file gives 0 ticks a quarter note");
  }

  Collected collected;
  int tracks = 0;
  in.Seek(kChunkHeaderBytes + headerLength);
  // Each pass moves on by at least a chunk header.
  while (in.Remaining() >= kChunkHeaderBytes && tracks < declaredTracks) {
    const bool isTrack = StartsWith(smf, in.Offset(), "MTrk");
    in.Skip(4);
    const std::size_t length = std::min<std::size_t>(in.Read32(), in.Remaining());
    const std::size_t start = in.Offset();
    in.Skip(length);
    if (!isTrack) continue;
    ++tracks;
    if (auto read = CollectTrack(smf, start, length, tracks, limits.maxEvents, collected); !read)
      return std::unexpected(read.error());
  }
  if (tracks == 0) return std::unexpected("the MIDI file holds no tracks");

  if (!clock) clock.emplace(std::move(collected.tempos), division, maxLengthUs);
  // Events of all tracks in time order; those at the same tick in file order.
  std::stable_sort(collected.events.begin(), collected.events.end(),
                   [](const Event& a, const Event& b) { return a.tick < b.tick; });

  PlayableMidi playable;
  std::vector<std::uint8_t>& out = playable.smf;
  out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kPlayableDivision >> 8, kPlayableDivision & 0xFF,
         'M', 'T', 'r', 'k', 0, 0, 0, 0};
  const std::size_t trackStart = out.size();
  std::int64_t previousMs = 0;
  for (const Event& event : collected.events) {
    const auto ms = clock->Ms(event.tick);
    if (!ms) return TooLong(maxLengthUs);
    WriteQuantity(out, static_cast<std::uint32_t>(*ms - previousMs));
    previousMs = *ms;
    out.push_back(event.status);
    const auto data = smf.subspan(event.dataOffset, event.dataSize);
    if (event.status == 0xF0) {
      WriteQuantity(out, event.dataSize);
      out.insert(out.end(), data.begin(), data.end());
    } else {
      // Data bytes have their top bit clear; a stray one is not a status here.
      for (const std::uint8_t byte : data) out.push_back(byte & 0x7F);
    }
  }
  const auto lastMs = clock->Ms(collected.lastTick);
  if (!lastMs) return TooLong(maxLengthUs);
  WriteQuantity(out, static_cast<std::uint32_t>(*lastMs - previousMs));
  out.insert(out.end(), {0xFF, 0x2F, 0x00});
  const std::size_t trackBytes = out.size() - trackStart;
  if (trackBytes > UINT32_MAX) return std::unexpected("the MIDI file is too large to play");
  Put32(out, trackStart - 4, static_cast<std::uint32_t>(trackBytes));
  playable.lastMs = *lastMs;
  playable.events = static_cast<std::int64_t>(collected.events.size());
  return playable;
}

}  // namespace media
