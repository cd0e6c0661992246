// A stream whose sample rate changes midway (an MP3 joined from files of
// 44.1 and 48 kHz) is read at the rate it starts with: each part at another
// rate is brought to that rate as it is decoded, so that every part sounds
// at its own pitch and speed. The resampling interpolates between
// neighbouring frames, which keeps what lies below a quarter of the rate
// (all that the 11025 Hz export keeps) within a fraction of a decibel, and
// yields a number of frames known from the part's length alone, so that a
// count of the decoded frames says exactly how many the source will give.
#pragma once

#include <cstdint>
#include <vector>

namespace media {

class RateParts {
 public:
  RateParts(std::int32_t rate, std::int32_t channels) : rate_(rate), channels_(channels), partRate_(rate) {}

  // Whether a part at partRate can be brought to rate: within kMaxRateRatio
  // of it either way. A stream that claims a rate of 1 Hz midway would
  // otherwise make each of its frames tens of thousands.
  static constexpr std::int64_t kMaxRateRatio = 64;
  static bool Acceptable(std::int32_t partRate, std::int32_t rate);

  // The frames that a part of n frames at partRate becomes at rate:
  // ceil(n x rate / partRate); n itself for a part at rate.
  static std::int64_t PartFrames(std::int64_t n, std::int32_t partRate, std::int32_t rate);

  // Appends to out the frames of in (interleaved, n frames at inRate) that
  // can be made so far; a change of rate ends the part before it.
  void Add(const float* in, std::int64_t n, std::int32_t inRate, std::vector<float>& out);
  // Ends the current part, appending what is left of it.
  void Finish(std::vector<float>& out);
  // Forgets everything, for a decode that starts again.
  void Reset();

 private:
  float At(std::int64_t i, const float* in, std::int64_t c) const;

  std::int32_t rate_;
  std::int32_t channels_;
  std::int32_t partRate_;
  std::int64_t partIn_ = 0;    // input frames of the part so far
  std::int64_t partOut_ = 0;   // output frames made of it so far
  std::vector<float> last_;    // the part's last input frame, for the next to interpolate from
};

}  // namespace media
