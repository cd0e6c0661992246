#include "fluid_api.h"

#include "shared_library.h"

namespace media::fluid {

const FluidApi* Fluid(std::string* why) {
  static const BoundApi<FluidApi> bound(
      QUAVETTE_FLUIDSYNTH_SONAME, [](const SharedLibrary& lib, FluidApi& a, std::string& error) {
        return lib.Bind("fluid_set_log_function", a.fluid_set_log_function, error) &&
               lib.Bind("new_fluid_settings", a.new_fluid_settings, error) &&
               lib.Bind("delete_fluid_settings", a.delete_fluid_settings, error) &&
               lib.Bind("fluid_settings_setint", a.fluid_settings_setint, error) &&
               lib.Bind("fluid_settings_setnum", a.fluid_settings_setnum, error) &&
               lib.Bind("fluid_settings_setstr", a.fluid_settings_setstr, error) &&
               lib.Bind("new_fluid_synth", a.new_fluid_synth, error) &&
               lib.Bind("delete_fluid_synth", a.delete_fluid_synth, error) &&
               lib.Bind("fluid_synth_sfload", a.fluid_synth_sfload, error) &&
               lib.Bind("fluid_synth_write_float", a.fluid_synth_write_float, error) &&
               lib.Bind("new_fluid_player", a.new_fluid_player, error) &&
               lib.Bind("delete_fluid_player", a.delete_fluid_player, error) &&
               lib.Bind("fluid_player_add_mem", a.fluid_player_add_mem, error) &&
               lib.Bind("fluid_player_play", a.fluid_player_play, error);
      });
  return bound.Get(why);
}

}  // namespace media::fluid
