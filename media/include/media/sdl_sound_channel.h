// The sound channel on SDL2's audio: the default output device, opened in the
// samples' own rate and channel count (SDL converts for the hardware); only
// SDL's audio subsystem is started.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "media/sound_channel.h"

namespace media {

// Why no channel opened: the step that failed ("no audio" when SDL's audio
// does not start, "cannot open the sound device", "unsupported sound
// format") and the reason SDL, or the loading of SDL, gave for it (empty when
// there is none), kept apart so that each front end words the step itself.
struct SoundDeviceFailure {
  std::string step;
  std::string reason;
  // "step: reason", or the step alone.
  std::string Text() const { return reason.empty() ? step : step + ": " + reason; }
};

// Opens a channel on the default output device, or says why there is no
// sound device.
std::expected<std::unique_ptr<SoundChannel>, SoundDeviceFailure> OpenSdlSoundChannel(
    std::int32_t sampleRate, std::int32_t channels, SoundChannel::CallBack callBack);

}  // namespace media
