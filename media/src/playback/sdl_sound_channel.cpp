#include "media/sdl_sound_channel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "sdl_api.h"

namespace media {

namespace {

// SDL's audio subsystem is started once per process and left running; SDL
// keeps it for the process's lifetime. Returns SDL's functions once it runs.
std::expected<const SdlApi*, SoundDeviceFailure> StartSdlAudio() {
  const auto loaded = Sdl();
  if (!loaded) return std::unexpected(SoundDeviceFailure{"no audio", loaded.error()});
  const SdlApi* sdl = *loaded;
  static const bool started = [sdl] {
    sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // our own Ctrl-C handling stays in place
    return sdl->SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }();
  if (!started) return std::unexpected(SoundDeviceFailure{"no audio", sdl->SDL_GetError()});
  return sdl;
}

class SdlSoundChannel final : public SoundChannel {
 public:
  SdlSoundChannel(const SdlApi& sdl, CallBack callBack) : sdl_(sdl), callBack_(std::move(callBack)) {}

  ~SdlSoundChannel() override { Dispose(true); }

  std::expected<void, SoundDeviceFailure> Open(std::int32_t rate, std::int32_t channels) {
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    // Small device pulls: the two 2000-byte buffers that take turns hold as
    // little as 11 ms of 44.1 kHz stereo, and a pull larger than what is
    // queued would play silence.
    want.samples = 256;
    want.callback = &SdlSoundChannel::Pull;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts our format for the hardware.
    device_ = sdl_.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return std::unexpected(SoundDeviceFailure{"cannot open the sound device", sdl_.SDL_GetError()});
    bytesPerFrame_ = static_cast<std::size_t>(channels) * 2;
    rate_ = rate;
    sdl_.SDL_PauseAudioDevice(device_, 0);
    return {};
  }

  OSErr DoCommand(const ScheduledSoundHeader& header) override {
    if (device_ == 0 || header.samplePtr == nullptr || header.numFrames < 0) return paramErr;
    Buffer b;
    const std::size_t count = static_cast<std::size_t>(header.numFrames) * bytesPerFrame_ / 2;
    b.samples.assign(header.samplePtr, header.samplePtr + count);
    b.callBack = (header.flags & kCallBackAfterPlay) != 0;
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(b));
    return noErr;
  }

  std::size_t QueuedBuffers() const override {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

  std::int64_t FramesPlayed() const override {
    std::lock_guard lock(mutex_);
    return samplesPlayed_ / static_cast<std::int64_t>(bytesPerFrame_ / 2);
  }

  void Dispose(bool quietNow) override {
    if (device_ == 0) return;
    if (!quietNow) {
      // Bounded by what is queued plus a margin, so a device that stalls
      // cannot hang the caller.
      std::unique_lock lock(mutex_);
      std::size_t frames = 0;
      for (const Buffer& b : queue_) frames += (b.samples.size() - b.played) / (bytesPerFrame_ / 2);
      const auto limit = std::chrono::milliseconds(2000 + frames * 1000 / static_cast<std::size_t>(rate_));
      drained_.wait_for(lock, limit, [this] { return queue_.empty(); });
    }
    sdl_.SDL_CloseAudioDevice(device_);  // waits for a running callback to return
    device_ = 0;
    std::lock_guard lock(mutex_);
    queue_.clear();
  }

 private:
  struct Buffer {
    std::vector<std::int16_t> samples;
    std::size_t played = 0;  // samples handed to the device
    bool callBack = false;
  };

  static void SDLCALL Pull(void* userdata, Uint8* stream, int len) {
    static_cast<SdlSoundChannel*>(userdata)->Fill(stream, static_cast<std::size_t>(len));
  }

  void Fill(Uint8* stream, std::size_t len) {
    std::size_t done = 0;
    int finished = 0;
    {
      std::lock_guard lock(mutex_);
      while (done < len && !queue_.empty()) {
        Buffer& b = queue_.front();
        const std::size_t left = (b.samples.size() - b.played) * 2;
        const std::size_t n = std::min(left, (len - done) & ~std::size_t{1});
        if (n == 0 && left != 0) break;
        std::memcpy(stream + done, b.samples.data() + b.played, n);
        done += n;
        b.played += n / 2;
        samplesPlayed_ += static_cast<std::int64_t>(n / 2);
        if (b.played == b.samples.size()) {
          if (b.callBack) ++finished;
          queue_.pop_front();
        }
      }
      if (queue_.empty()) drained_.notify_all();
    }
    std::memset(stream + done, 0, len - done);  // silence while nothing is queued
    for (int i = 0; i < finished; ++i) callBack_();
  }

  const SdlApi& sdl_;
  CallBack callBack_;
  SDL_AudioDeviceID device_ = 0;
  std::size_t bytesPerFrame_ = 2;
  std::int32_t rate_ = 11025;
  mutable std::mutex mutex_;
  std::condition_variable drained_;
  std::deque<Buffer> queue_;
  std::int64_t samplesPlayed_ = 0;  // handed to the device
};

}  // namespace

std::expected<std::unique_ptr<SoundChannel>, SoundDeviceFailure> OpenSdlSoundChannel(
    std::int32_t sampleRate, std::int32_t channels, SoundChannel::CallBack callBack) {
  if (sampleRate <= 0 || channels <= 0 || channels > 8)
    return std::unexpected(SoundDeviceFailure{"unsupported sound format", {}});
  const auto sdl = StartSdlAudio();
  if (!sdl) return std::unexpected(sdl.error());
  auto channel = std::make_unique<SdlSoundChannel>(**sdl, std::move(callBack));
  if (auto opened = channel->Open(sampleRate, channels); !opened) return std::unexpected(std::move(opened.error()));
  return channel;
}

}  // namespace media
