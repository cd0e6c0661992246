// The one clock of a MIDI file: ticks to time, by the tempo changes of all
// tracks merged (metrical timing) or by a fixed number of ticks a second
// (SMPTE timing). Both the length of the music and the rewrite for the
// synthesizer read their times from it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "smf_reader.h"

namespace midi {

class TickClock {
 public:
  // The clock of the file's timing; nothing is timed past maxLengthUs.
  TickClock(const SmfContent& content, std::int64_t maxLengthUs);

  // Time of `tick` in units of 1/unitsPerSecond seconds (1'000'000 or 1000),
  // rounded to nearest; nullopt past the length limit. Ticks are asked for in
  // increasing order.
  std::optional<std::int64_t> At(std::int64_t tick, std::int64_t unitsPerSecond);

 private:
  bool Advance(std::int64_t untilTick);

  // Metrical timing: the time is summed exactly as microseconds times
  // ticks-per-quarter up to tick_.
  std::vector<TempoChange> tempos_;
  std::size_t next_ = 0;
  std::uint64_t ticksPerQuarter_ = 0;
  std::uint64_t limit_ = 0;
  std::uint64_t sum_ = 0;
  std::int64_t tick_ = 0;
  std::uint32_t tempo_ = kDefaultTempo;
  // SMPTE timing: ticksPerSecondNum_ / ticksPerSecondDen_ ticks a second.
  std::int64_t ticksPerSecondNum_ = 0;
  std::int64_t ticksPerSecondDen_ = 1;
  std::int64_t maxLengthUs_ = 0;
};

// The refusal of music that would last longer than maxLengthUs.
std::unexpected<std::string> TooLong(std::int64_t maxLengthUs);

}  // namespace midi
