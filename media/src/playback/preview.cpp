#include "media/preview.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "counting_semaphore.h"
#include "media/sdl_sound_channel.h"
#include "sound_converter.h"

namespace media {

namespace {

// Where the device has got to, in the sound's own time.
struct Heard {
  const SoundChannel* channel = nullptr;
  std::int64_t firstFrame = 0;
  std::int32_t rate = 1;
};

void CallIdle(const PlaybackHooks& hooks, const Heard& heard) {
  if (hooks.heard && heard.channel != nullptr) {
    const std::int64_t frame = heard.firstFrame + heard.channel->FramesPlayed();
    hooks.heard(static_cast<double>(frame) / static_cast<double>(heard.rate));
  }
  if (hooks.idle) hooks.idle();
}

// Waits for the semaphore while letting the caller repaint. A channel that
// never calls back (a stalled device) is given up on after a while, so the
// wait cannot hang.
bool WaitForBuffer(CountingSemaphore& bufferDone, const PlaybackHooks& hooks, const Heard& heard) {
  using namespace std::chrono;
  const auto giveUp = steady_clock::now() + seconds(5);
  while (!bufferDone.WaitFor(milliseconds(5))) {
    CallIdle(hooks, heard);
    if (steady_clock::now() > giveUp) return false;
  }
  return true;
}

void WaitUntilPlayed(const SoundChannel& channel, const PlaybackHooks& hooks, const Heard& heard) {
  using namespace std::chrono;
  const auto giveUp = steady_clock::now() + seconds(5);
  while (channel.QueuedBuffers() > 0 && steady_clock::now() < giveUp) {
    CallIdle(hooks, heard);
    std::this_thread::sleep_for(milliseconds(5));
  }
}

}  // namespace

MediaError PlayMovieSelection(const Movie& movie, const PlaybackHooks& hooks) {
  SoundSource* source = movie.GetSoundSource();
  if (source == nullptr) return {invalidMedia, {}};
  if (movie.SelectionFrames() <= 0) return {emptySelection, {}};
  const std::int32_t rate = source->Rate();
  const std::int32_t channels = source->Channels();
  if (const OSErr err = source->BeginSpan(movie.SelectionStartFrame(), movie.SelectionFrames());
      err != noErr) {
    return {err, {}};
  }

  SoundConverter converter(channels);
  if (const OSErr err = converter.BeginConversion(); err != noErr) return {err, {}};

  // Everything is allocated before the first buffer is filled.
  FillBufferRecord record;
  record.source = source;
  record.maxSourceFrames = static_cast<std::size_t>(rate) + 1000;  // a little over a second
  record.block.reserve(record.maxSourceFrames * static_cast<std::size_t>(channels));
  const SourceCallback fetch = [&record](SourceBlock& block) { return FillBufferDataProc(block, record); };

  std::array<std::vector<std::int16_t>, 2> buffers;
  std::array<ScheduledSoundHeader, 2> headers;
  for (std::size_t i = 0; i < 2; ++i) {
    buffers[i].assign(kOutputBytes / sizeof(std::int16_t), 0);
    headers[i] = {buffers[i].data(), channels, rate, 0, kCallBackAfterPlay};
  }

  CountingSemaphore bufferDone(1, 1);
  const SoundChannel::CallBack playbackCallBack = [&bufferDone] { bufferDone.Release(); };
  std::unique_ptr<SoundChannel> channel = hooks.openChannel
                                              ? hooks.openChannel(rate, channels, playbackCallBack)
                                              : OpenSdlSoundChannel(rate, channels, playbackCallBack).value_or(nullptr);
  if (!channel) return {};  // no sound device: Play stays silent
  const Heard heard{channel.get(), movie.SelectionStartFrame(), rate};

  OSErr loopError = noErr;
  bool done = false;
  std::size_t next = 0;
  std::size_t free = 0;  // a buffer that is not queued when the loop ends
  std::int32_t outputFrames = 0;
  while (!done && !(hooks.stopRequested && hooks.stopRequested())) {
    const std::size_t current = next;
    next ^= 1;
    std::size_t actualOutputBytes = 0;
    std::uint32_t outputFlags = 0;
    free = current;  // not queued until the play command below is taken
    loopError = converter.FillBuffer(fetch, buffers[current], actualOutputBytes, outputFrames, outputFlags);
    if (loopError != noErr) break;
    if ((outputFlags & kSoundConverterHasLeftOverData) == 0) done = true;
    if (outputFrames == 0) break;
    headers[current].numFrames = outputFrames;
    // A refused play command ends the loop: there is no buffer to wait for.
    loopError = channel->DoCommand(headers[current]);
    if (loopError != noErr) break;
    free = next;  // queued two passes ago, and the wait below sees it played
    if (!WaitForBuffer(bufferDone, hooks, heard)) {
      loopError = ioErr;
      break;
    }
  }

  // What the converter still holds (after a stop) goes into a buffer that is
  // not queued, so no buffer is written while it plays. After a failed wait
  // neither buffer is known to be free, and nothing more is sent.
  std::size_t endBytes = 0;
  if (loopError == noErr) {
    converter.EndConversion(buffers[free], outputFrames, endBytes);
    if (outputFrames != 0) {
      headers[free].numFrames = outputFrames;
      channel->DoCommand(headers[free]);
    }
  } else {
    converter.EndConversion({}, outputFrames, endBytes);
  }

  WaitUntilPlayed(*channel, hooks, heard);
  channel->Dispose(false);
  return {loopError, {}};
}

MediaResult<std::unique_ptr<Movie>> OpenPlayedSpan(const std::string& path, std::int32_t startMs,
                                                   std::int32_t spanMs) {
  auto opened = OpenSoundFile(path);
  // A classic Mac sound is played whole, whatever span is asked for.
  if (opened && spanMs != -1 && !(*opened)->IsSystem7Sound()) CopyMovieSelection(**opened, startMs, spanMs);
  return opened;
}

MediaError PlaySoundFile(const std::string& path, std::int32_t startMs, std::int32_t spanMs,
                         const PlaybackHooks& hooks) {
  auto movie = OpenPlayedSpan(path, startMs, spanMs);
  if (!movie) return std::move(movie.error());
  return PlayMovieSelection(**movie, hooks);
}

}  // namespace media
