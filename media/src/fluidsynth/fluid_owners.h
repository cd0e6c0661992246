// Owners for FluidSynth's objects, one alias a type over the shared owner
// template, so that every object made in this room is released on every path.
// An object exists only once FluidSynth's library is loaded, so its release
// function is there.
#pragma once

#include "fluid_api.h"
#include "owned.h"

namespace media::fluid {

inline void DeleteSettings(fluid_settings_t* settings) { (*Fluid())->delete_fluid_settings(settings); }
inline void DeleteSynth(fluid_synth_t* synth) { (*Fluid())->delete_fluid_synth(synth); }
inline void DeletePlayer(fluid_player_t* player) { (*Fluid())->delete_fluid_player(player); }

using SettingsPtr = Owned<fluid_settings_t, DeleteSettings>;
using SynthPtr = Owned<fluid_synth_t, DeleteSynth>;
using PlayerPtr = Owned<fluid_player_t, DeletePlayer>;

}  // namespace media::fluid
