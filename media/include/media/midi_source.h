// MIDI music as a sound source: a Standard MIDI File (also RIFF-wrapped)
// rendered by FluidSynth with a General MIDI soundfont into 22050 Hz stereo
// float frames. The length is exact and known when the file is opened: the
// file's own length (its tempo map, up to its last event) plus a fixed
// release tail, whatever the synthesizer does after that. A span is reached
// by rendering again from the start, so a span read alone is the same, sample
// for sample, as the same frames of a read from the start.
//
// The soundfont is the file named by the environment variable
// QUAVETTE_SOUNDFONT, or else the first of kDefaultSoundfonts that exists.
// The source owns its synthesizer; it is used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "media/sound_source.h"

namespace media {

// 22050 Hz: twice the 11025 Hz that sounds are saved at, so the resampler's
// filter has room to remove what lies above 5.5 kHz, and half the work of
// 44.1 kHz.
inline constexpr std::int32_t kMidiRate = 22050;
inline constexpr std::int32_t kMidiChannels = 2;
// Added after the last event so that the last notes' release and the reverb
// are heard.
inline constexpr std::int64_t kMidiTailMs = 1000;

inline constexpr std::array<const char*, 2> kDefaultSoundfonts = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
};

// Frames of the sound for music lasting lengthUs microseconds: the length plus
// kMidiTailMs at kMidiRate, rounded to the nearest frame.
std::int64_t MidiSourceFrames(std::int64_t lengthUs);

// Opens the bytes of a MIDI file as a source. Results: noErr; noMovieFound
// when the bytes are not a MIDI file; invalidMedia when the MIDI file cannot
// be played (format 2, a track that starts with running status, too long) or
// when no soundfont can be loaded; memFullErr when the synthesizer cannot be
// made. Every failure has a reason (a missing soundfont names the file
// looked for).
MediaResult<std::unique_ptr<SoundSource>> OpenMidiSource(std::span<const std::uint8_t> file);

// The same for a file on disk; also fnfErr, paramErr or ioErr when the file
// cannot be read.
MediaResult<std::unique_ptr<SoundSource>> OpenMidiSource(const std::string& path);

}  // namespace media
