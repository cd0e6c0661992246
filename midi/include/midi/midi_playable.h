// midi: a Standard MIDI File rewritten so that FluidSynth's player plays it on the
// timeline that ReadMidiFile measured. The player on its own reads files more
// strictly and times them differently: it refuses SMPTE timing, more than 128
// tracks, escaped system exclusive packets and meta events of an unexpected
// length (each makes the whole file silent), it divides by a tempo of 0, and
// it takes a data byte after a meta event as a meta event. The copy avoids all
// of that: one track of channel and system exclusive events with explicit
// status bytes, timed in milliseconds (500 ticks a quarter note at the default
// tempo, no tempo events), its end-of-track event at the file's last event.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "midi/midi_file.h"

namespace midi {

struct PlayableMidi {
  std::vector<std::uint8_t> smf;  // the rewritten file
  std::int64_t lastMs = 0;        // time of its end-of-track event
  std::int64_t events = 0;        // channel and system exclusive events kept
};

// A file read once for the synthesizer: what ReadMidiFile tells about it,
// and the rewritten copy.
struct PlayableMusic {
  MidiInfo info;
  PlayableMidi playable;
};

// Reads the file (bare or RIFF-wrapped) as ReadMidiFile does, with the same
// refusals, and rewrites it; a sentence saying why when it cannot be read.
std::expected<PlayableMusic, std::string> ReadPlayableMidi(std::span<const std::uint8_t> file,
                                                           const MidiLimits& limits = {});

}  // namespace midi
