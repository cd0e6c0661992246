// Walking the events of one Standard MIDI File track, by the rules both the
// reader and the rewriter for the synthesizer keep: running status carries
// over system exclusive and meta events, a track cannot start with running
// status, and an event cut off by the end of its chunk ends the track before it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace midi {

inline constexpr std::uint32_t kDefaultTempo = 500'000;  // microseconds a quarter note: 120 BPM

struct TempoChange {
  std::int64_t tick = 0;
  std::uint32_t usPerQuarter = 0;
};

struct TrackEvent {
  std::int64_t tick = 0;
  std::uint8_t status = 0;    // the event's status, running status resolved
  std::uint8_t metaType = 0;  // for 0xFF
  std::size_t dataOffset = 0; // in the chunk: channel data, or the payload after the length
  std::span<const std::uint8_t> data;
};

struct TrackWalk {
  std::int64_t lastTick = 0;  // of the last whole event
  bool cut = false;           // the chunk ended inside an event
};

// Calls onEvent for each whole event of the chunk (track `number` of the
// file, for messages), counting them into events; refuses the track when it
// cannot be read at all, or when events passes maxEvents.
std::expected<TrackWalk, std::string> WalkTrack(std::span<const std::uint8_t> chunk, int number,
                                                std::int64_t maxEvents, std::int64_t& events,
                                                const std::function<void(const TrackEvent&)>& onEvent);

// The tempo a set-tempo meta event names, or 0 when it is not one.
std::uint32_t TempoOf(const TrackEvent& event);

}  // namespace midi
