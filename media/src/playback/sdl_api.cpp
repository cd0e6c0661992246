/*
 * Loads SDL's library on the first call and keeps the outcome, the functions or the error text,
 * for later calls.
 */
#include "sdl_api.h"

#include "shared_library.h"

namespace media {

std::expected<const SdlApi*, std::string> Sdl() {
  // Initialized once even if threads race here; a failed load is kept too and not tried again.
  static const BoundApi<SdlApi> bound(
      QUAVETTE_SDL2_SONAME, [](const SharedLibrary& lib, SdlApi& a) -> std::expected<void, std::string> {
        return Binding(lib)
            ("SDL_GetError", a.SDL_GetError)
            ("SDL_SetHint", a.SDL_SetHint)
            ("SDL_InitSubSystem", a.SDL_InitSubSystem)
            ("SDL_OpenAudioDevice", a.SDL_OpenAudioDevice)
            ("SDL_PauseAudioDevice", a.SDL_PauseAudioDevice)
            ("SDL_CloseAudioDevice", a.SDL_CloseAudioDevice)
            .Result();
      });
  return bound.Get();
}

}  // namespace media
