#include "sdl_api.h"

#include "shared_library.h"

namespace media {

const SdlApi* Sdl(std::string* why) {
  static const BoundApi<SdlApi> bound(
      QUAVETTE_SDL2_SONAME, [](const SharedLibrary& lib, SdlApi& a, std::string& error) {
        return lib.Bind("SDL_GetError", a.SDL_GetError, error) && lib.Bind("SDL_SetHint", a.SDL_SetHint, error) &&
               lib.Bind("SDL_InitSubSystem", a.SDL_InitSubSystem, error) &&
               lib.Bind("SDL_OpenAudioDevice", a.SDL_OpenAudioDevice, error) &&
               lib.Bind("SDL_PauseAudioDevice", a.SDL_PauseAudioDevice, error) &&
               lib.Bind("SDL_CloseAudioDevice", a.SDL_CloseAudioDevice, error);
      });
  return bound.Get(why);
}

}  // namespace media
