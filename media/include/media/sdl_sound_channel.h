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

// Opens a channel on the default output device, or says why there is no
// sound device.
std::expected<std::unique_ptr<SoundChannel>, std::string> OpenSdlSoundChannel(std::int32_t sampleRate,
                                                                              std::int32_t channels,
                                                                              SoundChannel::CallBack callBack);

}  // namespace media
