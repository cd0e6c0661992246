/*
 * Fills the FluidApi table with functions looked up by name in FluidSynth's shared library, and
 * hands out the table or the reason it is not there.
 */
#include "fluid_api.h"

#include "shared_library.h"

namespace media::fluid {

std::expected<const FluidApi*, std::string> Fluid() {
  // Being a local static, this is constructed on the first call only, and C++ makes threads that
  // arrive meanwhile wait for it.
  static const BoundApi<FluidApi> bound(
      QUAVETTE_FLUIDSYNTH_SONAME, [](const SharedLibrary& lib, FluidApi& a) -> std::expected<void, std::string> {
        // Each name is a string paired by hand with its field, so a new function needs both a
        // field in FluidApi and an entry here.
        return Binding(lib)
            ("fluid_set_log_function", a.fluid_set_log_function)
            ("new_fluid_settings", a.new_fluid_settings)
            ("delete_fluid_settings", a.delete_fluid_settings)
            ("fluid_settings_setint", a.fluid_settings_setint)
            ("fluid_settings_setnum", a.fluid_settings_setnum)
            ("fluid_settings_setstr", a.fluid_settings_setstr)
            ("new_fluid_synth", a.new_fluid_synth)
            ("delete_fluid_synth", a.delete_fluid_synth)
            ("fluid_synth_sfload", a.fluid_synth_sfload)
            ("fluid_synth_write_float", a.fluid_synth_write_float)
            ("new_fluid_player", a.new_fluid_player)
            ("delete_fluid_player", a.delete_fluid_player)
            ("fluid_player_add_mem", a.fluid_player_add_mem)
            ("fluid_player_play", a.fluid_player_play)
            .Result();
      });
  return bound.Get();
}

}  // namespace media::fluid
