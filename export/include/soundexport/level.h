// Levels of the saved sound: the user may ask for its highest peak to reach
// -1 dBFS, for an integrated loudness (EBU R128, in LUFS) that never lets a
// peak pass -1 dBFS, or for a fixed gain. The sound is measured as it will be
// saved (mono, 11025 Hz), then saved again with the gain applied. The ends
// of the span may be faded too (fade.h), once the level is set.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "soundexport/fade.h"

namespace soundexport {

enum class LevelRule {
  Keep,       // the samples as they come
  Normalize,  // highest peak at -1 dBFS
  Loudness,   // integrated loudness at value LUFS, peaks at -1 dBFS at most
  Gain,       // value dB, clipping counted
};

struct LevelRequest {
  LevelRule rule = LevelRule::Keep;
  double value = 0.0;  // LUFS for Loudness, dB for Gain
  // Applied after the level's gain, to the samples the level gives; the
  // level is measured on the span without its fades.
  FadeRequest fade;
};

inline constexpr double kPeakCeilingDbfs = -1.0;

// Measures a stream of samples at 11025 Hz, full scale at +-1.
class LevelMeter {
 public:
  LevelMeter();
  ~LevelMeter();
  LevelMeter(const LevelMeter&) = delete;
  LevelMeter& operator=(const LevelMeter&) = delete;

  void Add(std::span<const float> samples);
  // -infinity for silence.
  double PeakDbfs() const;
  // -infinity when the sound is too short or too quiet to measure.
  double LoudnessLufs() const;

 private:
  struct State;
  std::unique_ptr<State> d;
};

struct LevelPlan {
  double gainDb = 0.0;
  std::string note;  // what was measured and decided, for the command line
};

// The gain that the rule asks for, given what the meter measured; for Gain,
// the value itself (the meter is not needed).
LevelPlan PlanLevel(const LevelRequest& request, const LevelMeter* meter);

}  // namespace soundexport
