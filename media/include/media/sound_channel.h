// Sound channel: plays queued buffers of 16-bit signed samples in order, on
// SDL2's audio (only the audio subsystem is started), and calls a completion
// callback on the audio thread when a buffer whose header asks for it has
// played. The channel is opened in the samples' own rate and channel count and
// SDL converts for the hardware.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media/sound_movie.h"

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
  // Ends the channel. Unless quietNow, returns only once every queued buffer
  // has played.
  virtual void Dispose(bool quietNow) = 0;
};

// Opens a channel on the default output device, or nullptr (why set) when
// there is no sound device.
std::unique_ptr<SoundChannel> OpenSdlSoundChannel(std::int32_t sampleRate, std::int32_t channels,
                                                  SoundChannel::CallBack callBack,
                                                  std::string* why = nullptr);

// A semaphore with a maximum count: a release that would exceed it fails.
class CountingSemaphore {
 public:
  CountingSemaphore(int initial, int maximum) : count_(initial), max_(maximum) {}
  bool Release() {
    std::lock_guard lock(mutex_);
    if (count_ >= max_) return false;
    ++count_;
    cv_.notify_one();
    return true;
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return count_ > 0; });
    --count_;
  }
  // Waits at most `timeout`; true when the count was taken.
  template <class Duration>
  bool WaitFor(Duration timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return count_ > 0; })) return false;
    --count_;
    return true;
  }
  int Count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int count_;
  int max_;
};

}  // namespace media
