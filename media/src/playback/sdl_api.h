// SDL's functions that playing uses, loaded from SDL's library the first
// time a sound is played, so that commands that do not play never load it.
#pragma once

#include <SDL.h>

#include <expected>
#include <string>

namespace media {

struct SdlApi {
  decltype(&::SDL_GetError) SDL_GetError = nullptr;
  decltype(&::SDL_SetHint) SDL_SetHint = nullptr;
  decltype(&::SDL_InitSubSystem) SDL_InitSubSystem = nullptr;
  decltype(&::SDL_OpenAudioDevice) SDL_OpenAudioDevice = nullptr;
  decltype(&::SDL_PauseAudioDevice) SDL_PauseAudioDevice = nullptr;
  decltype(&::SDL_CloseAudioDevice) SDL_CloseAudioDevice = nullptr;
};

// SDL's functions, loaded once per process, or why SDL's library cannot be
// loaded.
std::expected<const SdlApi*, std::string> Sdl();

}  // namespace media
