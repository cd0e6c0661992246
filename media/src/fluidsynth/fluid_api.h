// FluidSynth's functions that rendering music uses, loaded from its library
// the first time music is opened, so that other commands never load it.
#pragma once

#include <fluidsynth.h>

#include <expected>
#include <string>

namespace media::fluid {

struct FluidApi {
  decltype(&::fluid_set_log_function) fluid_set_log_function = nullptr;
  decltype(&::new_fluid_settings) new_fluid_settings = nullptr;
  decltype(&::delete_fluid_settings) delete_fluid_settings = nullptr;
  decltype(&::fluid_settings_setint) fluid_settings_setint = nullptr;
  decltype(&::fluid_settings_setnum) fluid_settings_setnum = nullptr;
  decltype(&::fluid_settings_setstr) fluid_settings_setstr = nullptr;
  decltype(&::new_fluid_synth) new_fluid_synth = nullptr;
  decltype(&::delete_fluid_synth) delete_fluid_synth = nullptr;
  decltype(&::fluid_synth_sfload) fluid_synth_sfload = nullptr;
  decltype(&::fluid_synth_write_float) fluid_synth_write_float = nullptr;
  decltype(&::new_fluid_player) new_fluid_player = nullptr;
  decltype(&::delete_fluid_player) delete_fluid_player = nullptr;
  decltype(&::fluid_player_add_mem) fluid_player_add_mem = nullptr;
  decltype(&::fluid_player_play) fluid_player_play = nullptr;
};

// FluidSynth's functions, loaded once per process, or why FluidSynth's
// library cannot be loaded.
std::expected<const FluidApi*, std::string> Fluid();

}  // namespace media::fluid
