#include "sdl_api.h"

#include "shared_library.h"

namespace media {

std::expected<const SdlApi*, std::string> Sdl() {
  static const BoundApi<SdlApi> bound(
      QUAVETTE_SDL2_SONAME, [](const SharedLibrary& lib, SdlApi& a) -> std::expected<void, std::string> {
        if (auto found = lib.Bind("SDL_GetError", a.SDL_GetError); !found) return found;
        if (auto found = lib.Bind("SDL_SetHint", a.SDL_SetHint); !found) return found;
        if (auto found = lib.Bind("SDL_InitSubSystem", a.SDL_InitSubSystem); !found) return found;
        if (auto found = lib.Bind("SDL_OpenAudioDevice", a.SDL_OpenAudioDevice); !found) return found;
        if (auto found = lib.Bind("SDL_PauseAudioDevice", a.SDL_PauseAudioDevice); !found) return found;
        return lib.Bind("SDL_CloseAudioDevice", a.SDL_CloseAudioDevice);
      });
  return bound.Get();
}

}  // namespace media
