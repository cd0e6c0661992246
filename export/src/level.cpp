/*
 * Measures the peak and loudness of a sound fed in pieces, and turns a level request into one gain
 * in dB plus a note for the user. Minus infinity stands for "nothing measurable" throughout, and
 * planning answers it by keeping the level. The meter must have been given the whole span before a
 * plan is made from it.
 */
#include "soundexport/level.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace soundexport {

namespace {

constexpr unsigned long kRate = 11025;
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

std::string Decibels(double value, const char* unit) {
  char text[48];
  std::snprintf(text, sizeof text, "%+.2f %s", value, unit);
  return text;
}

}  // namespace

// The meter owns its libebur128 state; a state that could not be made
// measures peaks only.
struct LevelMeter::State {
  ebur128_state* loudness = nullptr;
  float peak = 0.0f;
};

LevelMeter::LevelMeter() : d(std::make_unique<State>()) {
  d->loudness = ebur128_init(1, kRate, EBUR128_MODE_I);
}

LevelMeter::~LevelMeter() {
  if (d->loudness != nullptr) ebur128_destroy(&d->loudness);
}

// Both figures build up over successive calls. The peak is the largest sample magnitude, not an
// interpolated true peak.
void LevelMeter::Add(std::span<const float> samples) {
  for (float s : samples) d->peak = std::max(d->peak, std::fabs(s));
  if (d->loudness != nullptr && !samples.empty()) {
    // The state is mono, so one sample is one frame and the span's size is the frame count.
    ebur128_add_frames_float(d->loudness, samples.data(), samples.size());
  }
}

// A peak of 0.5 gives about -6.02 dBFS.
double LevelMeter::PeakDbfs() const { return d->peak > 0.0f ? 20.0 * std::log10(d->peak) : kMinusInfinity; }

double LevelMeter::LoudnessLufs() const {
  double lufs = kMinusInfinity;
  if (d->loudness == nullptr || ebur128_loudness_global(d->loudness, &lufs) != EBUR128_SUCCESS) {
    return kMinusInfinity;
  }
  return std::isfinite(lufs) ? lufs : kMinusInfinity;
}

LevelPlan PlanLevel(const LevelRequest& request, const LevelMeter* meter) {
  LevelPlan plan;
  switch (request.rule) {
    case LevelRule::Keep:
      return plan;
    case LevelRule::Gain:
      // A requested gain is taken as it stands; the peak ceiling is not applied to it.
      plan.gainDb = request.value;
      plan.note = "gain " + Decibels(plan.gainDb, "dB");
      return plan;
    case LevelRule::Normalize:
    case LevelRule::Loudness:
      break;
  }
  const double peak = meter != nullptr ? meter->PeakDbfs() : kMinusInfinity;
  // A missing meter ends here too, so below this point meter is not null.
  if (!std::isfinite(peak)) {
    plan.note = "the span is silent; its level is kept";
    return plan;
  }
  // The most gain the peak allows.
  const double headroom = kPeakCeilingDbfs - peak;
  if (request.rule == LevelRule::Normalize) {
    plan.gainDb = headroom;
    plan.note = "peak " + Decibels(peak, "dBFS") + ", gain " + Decibels(plan.gainDb, "dB");
    return plan;
  }
  const double loudness = meter->LoudnessLufs();
  if (!std::isfinite(loudness)) {
    plan.note = "the span is too short or too quiet to measure its loudness; its level is kept";
    return plan;
  }
  plan.gainDb = request.value - loudness;
  plan.note = "loudness " + Decibels(loudness, "LUFS") + ", peak " + Decibels(peak, "dBFS") + ", gain ";
  // With a ceiling of -1 dBFS, a sound at -23 LUFS peaking at -6 dBFS and a target of -14 LUFS, 9
  // dB are wanted but only 5 dB are given.
  if (plan.gainDb > headroom) {
    plan.gainDb = headroom;
    // The -1 here is plain text: it has to change along with kPeakCeilingDbfs.
    plan.note += Decibels(plan.gainDb, "dB") + " (held back so that no peak passes -1 dBFS)";
  } else {
    plan.note += Decibels(plan.gainDb, "dB");
  }
  return plan;
}

}  // namespace soundexport
