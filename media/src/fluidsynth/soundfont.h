// The soundfont for MIDI music: the file named by QUAVETTE_SOUNDFONT, or else
// the first of kDefaultSoundfonts that exists; and the cheap look that keeps
// anything but a soundfont away from FluidSynth's loaders.
#pragma once

#include <expected>
#include <string>

namespace media {

// The soundfont's path, or a sentence naming what was looked for.
std::expected<std::string, std::string> FindSoundfont();

// A RIFF file of form 'sfbk' (SoundFont 2 and 3) or 'DLS '. Anything else is
// refused before FluidSynth's loaders see it: they print to stderr.
bool LooksLikeSoundfont(const std::string& path);

}  // namespace media
