// Preview playback: plays the selection of a movie, sample for sample what
// the WAVE export would cut, at the source's own rate and channel count.
// A sound converter turns the source's frames, fetched block by block through
// a source callback, into two small 16-bit buffers that take turns on a sound
// channel: one plays while the other is filled. A semaphore released by the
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
#include "media/sound_source.h"

namespace media {

inline constexpr std::size_t kOutputBytes = 2000;
// Output flag: the converter holds data that did not fit the buffer.
inline constexpr std::uint32_t kSoundConverterHasLeftOverData = 2;

// What the source callback hands the converter: interleaved float frames.
using SourceBlock = std::span<const float>;
// The source callback: fills `block` and returns true, or returns false once
// the source is used up or fails.
using SourceCallback = std::function<bool(SourceBlock& block)>;

// The state of the source side of a playback: reads the span from the source
// in blocks of at most a little over a second.
struct FillBufferRecord {
  SoundSource* source = nullptr;
  std::vector<float> block;
  std::size_t maxSourceFrames = 0;
  bool moreSource = true;
};
bool FillBufferDataProc(SourceBlock& outData, FillBufferRecord& record);

// Converts float frames into 16-bit samples, interleaved, whole frames only.
class SoundConverter {
 public:
  explicit SoundConverter(std::int32_t channels) : channels_(channels) {}
  OSErr BeginConversion();
  // Fills out (whole frames) from the source callback. outputFlags has
  // kSoundConverterHasLeftOverData while more data remains.
  OSErr FillBuffer(const SourceCallback& source, std::span<std::int16_t> out, std::size_t& actualOutputBytes,
                   std::int32_t& outputFrames, std::uint32_t& outputFlags);
  // Hands out what is left over (at most one buffer) and ends the conversion.
  OSErr EndConversion(std::span<std::int16_t> out, std::int32_t& outputFrames, std::size_t& outputBytes);

 private:
  std::size_t Convert(std::span<std::int16_t> out);
  std::int32_t channels_;
  SourceBlock pending_;
  std::size_t pendingPos_ = 0;
  bool sourceDone_ = false;
};

using ChannelOpener = std::function<std::unique_ptr<SoundChannel>(
    std::int32_t rate, std::int32_t channels, SoundChannel::CallBack callBack)>;

struct PlaybackHooks {
  // True when the user asks to stop (a mouse button held down, Esc, Ctrl-C);
  // looked at once each pass of the loop.
  std::function<bool()> button;
  // Called while the loop waits for a buffer to play, e.g. to repaint.
  std::function<void()> idle;
  // Opens the channel; the SDL channel when empty.
  ChannelOpener openChannel;
};

// Plays the movie's selection to its end or until a stop is asked for; the
// buffers already queued then still play. Returns once the sound has played.
// No message is ever shown: a movie without sound, an empty selection or no
// sound device end the playback silently (the result says which).
OSErr PlayMovieSelection(const Movie& movie, const PlaybackHooks& hooks);

// Opens path with the span [startMs, startMs + spanMs) and plays it.
OSErr PlaySoundFile(const std::string& path, std::int32_t startMs, std::int32_t spanMs,
                    const PlaybackHooks& hooks);

}  // namespace media
