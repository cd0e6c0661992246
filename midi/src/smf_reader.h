// One reading of a Standard MIDI File (bare or in a RIFF 'RMID' file): the
// header and its timing, the chunk loop, and every track walked once. What it
// collects serves both the length (tempo changes, last tick) and the rewrite
// for the synthesizer (the events it plays, by offset into the file).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "midi/midi_file.h"
#include "midi_track.h"

namespace midi {

// An event the synthesizer plays: a channel event, or a system exclusive
// message that is complete in one packet.
struct PlayEvent {
  std::int64_t tick = 0;
  std::uint32_t dataOffset = 0;  // into the file: the bytes after the status byte
  std::uint32_t dataSize = 0;
  std::uint8_t status = 0;       // a channel status, or 0xF0
};

struct SmfContent {
  std::span<const std::uint8_t> smf;  // the Standard MIDI File (unwrapped from RIFF)
  int format = 0;
  int declaredTracks = 0;
  int tracks = 0;
  int ticksPerQuarter = 0;       // metrical timing; 0 under SMPTE timing
  int smpteFramesPerSecond = 0;  // SMPTE timing
  int ticksPerFrame = 0;
  std::vector<TempoChange> tempos;  // in file order, track by track; tempos of 0 left out
  std::vector<PlayEvent> events;    // in file order, track by track
  std::int64_t lastTick = 0;
  std::int64_t eventsRead = 0;      // every event of every track
  std::int64_t notes = 0;           // note-on events with a velocity above 0
  std::vector<std::string> warnings;
};

bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char (&id)[5]);

// Reads the file; a sentence saying why when it is refused. Refuses a file
// with more than maxEvents events.
std::expected<SmfContent, std::string> ReadSmf(std::span<const std::uint8_t> file, std::int64_t maxEvents);

// What ReadMidiFile tells about the content: its timing, counts, warnings
// and its length, measured by the clock; refused when the music would last
// longer than the limits allow.
std::expected<MidiInfo, std::string> DescribeMidi(const SmfContent& content, const MidiLimits& limits);

}  // namespace midi
