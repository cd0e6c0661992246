// Owners for FluidSynth's objects, one alias a type over the shared owner
// template, so that every object made in this room is released on every path.
#pragma once

#include <fluidsynth.h>

#include "owned.h"

namespace media::fluid {

using SettingsPtr = Owned<fluid_settings_t, delete_fluid_settings>;
using SynthPtr = Owned<fluid_synth_t, delete_fluid_synth>;
using PlayerPtr = Owned<fluid_player_t, delete_fluid_player>;

}  // namespace media::fluid
