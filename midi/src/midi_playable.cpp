// Rewriting a Standard MIDI File into one millisecond-timed track.
#include "midi/midi_playable.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "byteio/byte_writer.h"
#include "smf_reader.h"
#include "tick_clock.h"

namespace midi {
namespace {

constexpr int kMaxQuantityBytes = 4;
// At the default tempo, 500 ticks a quarter note make a tick a millisecond.
constexpr std::uint16_t kPlayableDivision = 500;
// The largest delta time a variable-length quantity holds.
constexpr std::int64_t kMaxDelta = 0x0FFF'FFFF;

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

std::expected<PlayableMidi, std::string> Rewrite(const SmfContent& content, const MidiLimits& limits) {
  // The length limit keeps every sum of microseconds times ticks-per-quarter
  // (below 2^16) inside 64 bits, and every delta time of the copy below 2^28.
  const std::int64_t maxLengthUs =
      std::clamp<std::int64_t>(limits.maxLengthUs, 0, std::min(INT64_MAX >> 16, (kMaxDelta - 1) * 1000));
  TickClock clock(content, maxLengthUs);
  // Events of all tracks in time order; those at the same tick in file order.
  std::vector<PlayEvent> events = content.events;
  std::stable_sort(events.begin(), events.end(),
                   [](const PlayEvent& a, const PlayEvent& b) { return a.tick < b.tick; });

  PlayableMidi playable;
  std::vector<std::uint8_t>& out = playable.smf;
  out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kPlayableDivision >> 8, kPlayableDivision & 0xFF,
         'M', 'T', 'r', 'k', 0, 0, 0, 0};
  const std::size_t trackStart = out.size();
  std::int64_t previousMs = 0;
  for (const PlayEvent& event : events) {
    const auto ms = clock.At(event.tick, 1000);
    if (!ms) return TooLong(maxLengthUs);
    WriteQuantity(out, static_cast<std::uint32_t>(*ms - previousMs));
    previousMs = *ms;
    out.push_back(event.status);
    const auto data = content.smf.subspan(event.dataOffset, event.dataSize);
    if (event.status == 0xF0) {
      WriteQuantity(out, event.dataSize);
      out.insert(out.end(), data.begin(), data.end());
    } else {
      // Data bytes have their top bit clear; a stray one is not a status here.
      for (const std::uint8_t byte : data) out.push_back(byte & 0x7F);
    }
  }
  const auto lastMs = clock.At(content.lastTick, 1000);
  if (!lastMs) return TooLong(maxLengthUs);
  WriteQuantity(out, static_cast<std::uint32_t>(*lastMs - previousMs));
  out.insert(out.end(), {0xFF, 0x2F, 0x00});
  const std::size_t trackBytes = out.size() - trackStart;
  if (trackBytes > UINT32_MAX) return std::unexpected("the MIDI file is too large to play");
  byteio::Store32Big(std::span(out).subspan(trackStart - 4).first<4>(), static_cast<std::uint32_t>(trackBytes));
  playable.lastMs = *lastMs;
  playable.events = static_cast<std::int64_t>(events.size());
  return playable;
}

}  // namespace

std::expected<PlayableMusic, std::string> ReadPlayableMidi(std::span<const std::uint8_t> file,
                                                           const MidiLimits& limits) {
  auto content = ReadSmf(file, limits.maxEvents);
  if (!content) return std::unexpected(content.error());
  auto info = DescribeMidi(*content, limits);
  if (!info) return std::unexpected(info.error());
  auto playable = Rewrite(*content, limits);
  if (!playable) return std::unexpected(playable.error());
  return PlayableMusic{std::move(*info), std::move(*playable)};
}

}  // namespace midi
