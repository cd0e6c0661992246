// Preview playback: plays the selection of a movie, sample for sample what
// the WAVE export would cut, at the source's own rate and channel count.
// A sound converter (sound_converter.h) turns the source's frames into two
// small 16-bit buffers that take turns on a sound channel: one plays while
// the other is filled. A semaphore (counting_semaphore.h) released by the
// channel's callback paces the loop, so at most two buffers are ever queued.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/sound_channel.h"
#include "media/sound_movie.h"

namespace media {

using ChannelOpener = std::function<std::unique_ptr<SoundChannel>(
    std::int32_t rate, std::int32_t channels, SoundChannel::CallBack callBack)>;

struct PlaybackHooks {
  // True when the user asks to stop (a mouse button held down, Esc, Ctrl-C);
  // looked at once each pass of the loop.
  std::function<bool()> stopRequested;
  // Called while the loop waits for a buffer to play, e.g. to repaint.
  std::function<void()> idle;
  // Opens the channel; the SDL channel when empty.
  ChannelOpener openChannel;
  // Called with each idle turn while the sound plays: the time from the
  // beginning of the sound, in seconds, up to which samples have been handed
  // to the device. It follows the device, not the loop that fills it.
  std::function<void(double seconds)> heard;
};

// Plays the movie's selection to its end or until a stop is asked for; the
// buffers already queued then still play. Returns once the sound has played.
// No message is ever shown: a movie without sound, an empty selection or no
// sound device end the playback silently (the result says which; no sound
// device is noErr, and a caller that wants its reason opens the channel).
MediaError PlayMovieSelection(const Movie& movie, const PlaybackHooks& hooks);

// The movie that PlaySoundFile plays: the sound file at path (OpenSoundFile)
// narrowed to the span [startMs, startMs + spanMs), or whole for spanMs -1;
// a classic Mac sound is always whole.
MediaResult<std::unique_ptr<Movie>> OpenPlayedSpan(const std::string& path, std::int32_t startMs,
                                                   std::int32_t spanMs);

// Opens path with the span [startMs, startMs + spanMs) (OpenPlayedSpan) and
// plays it; a file that cannot be played comes back with the reason of
// OpenSoundFile.
MediaError PlaySoundFile(const std::string& path, std::int32_t startMs, std::int32_t spanMs,
                         const PlaybackHooks& hooks);

}  // namespace media
