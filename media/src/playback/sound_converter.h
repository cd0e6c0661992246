// The sound converter of the preview: a source's float frames, fetched block
// by block through a source callback, turned into 16-bit samples for the
// buffers of a sound channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "media/result_codes.h"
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

}  // namespace media
