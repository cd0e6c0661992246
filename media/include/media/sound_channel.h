// Sound channel: plays queued buffers of 16-bit signed samples in order and
// calls a completion callback on the audio thread when a buffer whose header
// asks for it has played. OpenSdlSoundChannel (sdl_sound_channel.h) opens the
// one the program plays through; tests open their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "media/result_codes.h"

namespace media {

// Scheduling flag: call the channel's callback when this buffer has played.
inline constexpr std::uint32_t kCallBackAfterPlay = 2;

// One buffer to play. The channel copies the samples when the command is
// taken, so the caller may refill the buffer once its callback has come.
struct ScheduledSoundHeader {
  const std::int16_t* samplePtr = nullptr;
  std::int32_t numChannels = 0;
  std::int32_t sampleRate = 0;
  std::int32_t numFrames = 0;
  std::uint32_t flags = 0;
};

class SoundChannel {
 public:
  using CallBack = std::function<void()>;
  virtual ~SoundChannel() = default;
  // Queues a buffer without waiting; noErr, or a code when it is refused.
  virtual OSErr DoCommand(const ScheduledSoundHeader& header) = 0;
  // Buffers queued and not yet played.
  virtual std::size_t QueuedBuffers() const = 0;
  // Frames handed to the device so far, over the channel's whole life: what
  // the listener has heard, up to the device's own latency.
  virtual std::int64_t FramesPlayed() const = 0;
  // Ends the channel. Unless quietNow, returns only once every queued buffer
  // has played.
  virtual void Dispose(bool quietNow) = 0;
};

}  // namespace media
