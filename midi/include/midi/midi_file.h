// midi: Standard MIDI Files. Reads a format 0 or 1 file (also one wrapped in a
// RIFF 'RMID' file) and measures its exact length from its own tempo map, the
// tempo changes of every track merged, up to the last event of any track.
// Nothing here plays music: the synthesizer gets the file's bytes from here.
//
// Length rules worth knowing: the end-of-track event is an event (its delta
// time often holds the last bar); a tempo of 0 cannot be played and is
// ignored (the tempo before it stays); under SMPTE timing (negative division)
// tempo events do not change time; a track without an end-of-track event ends
// at the end of its chunk; a track cut short ends at its last whole event.
// Tracks are read up to the header's count, whatever the format says (a
// format 0 file with two tracks plays both). Format 2 is refused, and so is a
// track that starts with running status. Work is bounded: past a number of
// events or a length of music (MidiLimits) a file is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace midi {

struct MidiLimits {
  std::int64_t maxEvents = 4'000'000;                  // all tracks together
  std::int64_t maxLengthUs = 24LL * 3600 * 1'000'000;  // a day
};

struct MidiInfo {
  int format = 0;                     // 0 or 1, as the header says
  int tracks = 0;                     // MTrk chunks read (a format 0 file may hold several)
  int declaredTracks = 0;             // track count of the header
  int ticksPerQuarter = 0;            // metrical timing; 0 under SMPTE timing
  int smpteFramesPerSecond = 0;       // SMPTE timing: 24, 25, 29 (29.97 drop frame) or 30; else 0
  int ticksPerFrame = 0;              // SMPTE timing
  std::int64_t lastTick = 0;          // tick of the last event of any track
  std::int64_t lengthUs = 0;          // time of that event, in microseconds (rounded)
  std::int64_t events = 0;            // events of all tracks read
  std::int64_t notes = 0;             // note-on events with a velocity above 0
  int tempoChanges = 0;               // tempo events that took effect, all tracks
  std::vector<std::string> warnings;  // leniencies applied, one sentence each
  std::vector<std::uint8_t> smf;      // the Standard MIDI File's bytes (unwrapped from RIFF)

  std::int64_t lengthMs() const { return (lengthUs + 500) / 1000; }
};

// True for a Standard MIDI File (MThd) or a RIFF 'RMID' file.
bool LooksLikeMidiFile(std::span<const std::uint8_t> file);

// Reads and measures the file; a sentence saying why when it is refused.
std::expected<MidiInfo, std::string> ReadMidiFile(std::span<const std::uint8_t> file,
                                                  const MidiLimits& limits = {});

}  // namespace midi
