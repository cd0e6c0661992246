#include "fluid_api.h"

#include "shared_library.h"

namespace media::fluid {

std::expected<const FluidApi*, std::string> Fluid() {
  static const BoundApi<FluidApi> bound(
      QUAVETTE_FLUIDSYNTH_SONAME, [](const SharedLibrary& lib, FluidApi& a) -> std::expected<void, std::string> {
        if (auto found = lib.Bind("fluid_set_log_function", a.fluid_set_log_function); !found) return found;
        if (auto found = lib.Bind("new_fluid_settings", a.new_fluid_settings); !found) return found;
        if (auto found = lib.Bind("delete_fluid_settings", a.delete_fluid_settings); !found) return found;
        if (auto found = lib.Bind("fluid_settings_setint", a.fluid_settings_setint); !found) return found;
        if (auto found = lib.Bind("fluid_settings_setnum", a.fluid_settings_setnum); !found) return found;
        if (auto found = lib.Bind("fluid_settings_setstr", a.fluid_settings_setstr); !found) return found;
        if (auto found = lib.Bind("new_fluid_synth", a.new_fluid_synth); !found) return found;
        if (auto found = lib.Bind("delete_fluid_synth", a.delete_fluid_synth); !found) return found;
        if (auto found = lib.Bind("fluid_synth_sfload", a.fluid_synth_sfload); !found) return found;
        if (auto found = lib.Bind("fluid_synth_write_float", a.fluid_synth_write_float); !found) return found;
        if (auto found = lib.Bind("new_fluid_player", a.new_fluid_player); !found) return found;
        if (auto found = lib.Bind("delete_fluid_player", a.delete_fluid_player); !found) return found;
        if (auto found = lib.Bind("fluid_player_add_mem", a.fluid_player_add_mem); !found) return found;
        return lib.Bind("fluid_player_play", a.fluid_player_play);
      });
  return bound.Get();
}

}  // namespace media::fluid
