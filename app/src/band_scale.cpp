#include "converterapp/band_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace converterapp {

namespace {

// a / b rounded to the nearest, halves away from zero; b > 0.
std::int64_t RoundedDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

}  // namespace

BandScale::BandScale(int left, int width, std::int32_t lengthMs)
    : BandScale(left, width, lengthMs, 0, lengthMs) {}

BandScale::BandScale(int left, int width, std::int32_t lengthMs, double fromMs, double spanMs)
    : m_left(left), m_width(std::max(width, 1)), m_lengthMs(std::max(lengthMs, 0)) {
  m_spanMs = std::clamp(spanMs, 0.0, static_cast<double>(m_lengthMs));
  m_fromMs = std::clamp(fromMs, 0.0, m_lengthMs - m_spanMs);
  // The whole sound is worked in whole numbers, so that its columns and
  // times round as they always have.
  m_whole = m_fromMs == 0 && m_spanMs == m_lengthMs;
}

double BandScale::MsPerColumn() const { return m_width <= 1 ? 0.0 : m_spanMs / (m_width - 1); }

std::int32_t BandScale::MsAt(int x) const {
  if (m_width <= 1) return static_cast<std::int32_t>(std::lround(m_fromMs));
  const std::int64_t column = std::clamp<std::int64_t>(std::int64_t{x} - m_left, 0, m_width - 1);
  if (m_whole) return static_cast<std::int32_t>(RoundedDiv(column * m_lengthMs, m_width - 1));
  const double ms = m_fromMs + static_cast<double>(column) * MsPerColumn();
  return static_cast<std::int32_t>(std::clamp<double>(std::round(ms), 0, m_lengthMs));
}

int BandScale::XAt(std::int32_t ms) const {
  if (m_lengthMs == 0 || m_width <= 1 || m_spanMs <= 0) return m_left;
  const std::int64_t clamped = std::clamp<std::int64_t>(ms, 0, m_lengthMs);
  if (m_whole) return m_left + static_cast<int>(RoundedDiv(clamped * (m_width - 1), m_lengthMs));
  return static_cast<int>(std::lround(XAtExact(static_cast<double>(clamped))));
}

double BandScale::XAtExact(double ms) const {
  if (m_lengthMs == 0 || m_width <= 1 || m_spanMs <= 0) return m_left;
  // Far outside the band a column is kept within reach of an int.
  const double x = m_left + (ms - m_fromMs) * (m_width - 1) / m_spanMs;
  return std::clamp(x, -1e7, 1e7);
}

double ZoomedFromMs(double fromMs, double oldSpanMs, double spanMs, double anchorMs, std::int32_t lengthMs) {
  const double ratio = oldSpanMs > 0 ? (anchorMs - fromMs) / oldSpanMs : 0.0;
  const double from = anchorMs - std::clamp(ratio, 0.0, 1.0) * spanMs;
  return std::clamp(from, 0.0, std::max(lengthMs - spanMs, 0.0));
}

std::int32_t ClampMarker(Marker which, std::int32_t ms, std::int32_t startMs, std::int32_t endMs,
                         std::int32_t lengthMs) {
  const std::int32_t length = std::max(lengthMs, 0);
  switch (which) {
    case Marker::Start:
      return std::clamp(ms, 0, std::clamp(endMs, 0, length));
    case Marker::End:
      return std::clamp(ms, std::clamp(startMs, 0, length), length);
    case Marker::None:
      break;
  }
  return std::clamp(ms, 0, length);
}

Marker MarkerAt(const BandScale& scale, int x, std::int32_t startMs, std::int32_t endMs, int grab) {
  const int toStart = std::abs(x - scale.XAt(startMs));
  const int toEnd = std::abs(x - scale.XAt(endMs));
  if (std::min(toStart, toEnd) > grab) return Marker::None;
  if (toStart != toEnd) return toStart < toEnd ? Marker::Start : Marker::End;
  // Both markers on one column: the side the pointer lies on decides, and
  // right on it the marker that has room to move, so a span dragged shut can
  // always be opened again.
  const int column = scale.XAt(startMs);
  if (x != column) return x < column ? Marker::Start : Marker::End;
  return column > scale.Left() + (scale.Width() - 1) / 2 ? Marker::Start : Marker::End;
}

Marker MarkerToMove(std::int32_t ms, std::int32_t startMs, std::int32_t endMs) {
  if (ms <= startMs) return Marker::Start;
  if (ms >= endMs) return Marker::End;
  const std::int64_t toStart = std::int64_t{ms} - startMs;
  const std::int64_t toEnd = std::int64_t{endMs} - ms;
  return toStart <= toEnd ? Marker::Start : Marker::End;
}

std::string RulerLabel(std::int64_t ms, std::int64_t stepMs, bool hours) {
  const std::int64_t h = ms / 3600000;
  const std::int64_t m = ms / 60000 % 60;
  const std::int64_t sec = ms / 1000 % 60;
  char text[48];
  if (hours) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                  static_cast<long long>(sec));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(ms / 60000), static_cast<long long>(sec));
  }
  std::string label = text;
  if (stepMs < 1000) {
    std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(ms % 1000));
    label += text;
  }
  return label;
}

std::vector<RulerTick> RulerTicks(const BandScale& scale, const std::function<int(std::string_view)>& width, int gap) {
  // From a tick to its label.
  constexpr int kLabelOffset = 3;
  std::vector<RulerTick> ticks;
  if (scale.LengthMs() <= 0 || scale.SpanMs() <= 0 || scale.Width() <= 1) return ticks;
  static constexpr std::array<std::int64_t, 32> kSteps = {
      1,        2,        5,         10,        20,        50,         100,       200,     500,     1000,    2000,
      5000,     10000,    15000,     30000,     60000,     120000,     300000,    600000,  900000,  1800000, 3600000,
      7200000,  18000000, 36000000,  72000000,  180000000, 360000000,  720000000, 1080000000, 1800000000, 3600000000};
  const bool hours = scale.LengthMs() >= 3600000;
  const double pixelsPerMs = (scale.Width() - 1) / scale.SpanMs();
  // The widest label of a step is about that of the sound's end, whose
  // hours or minutes have the most digits.
  std::int64_t step = kSteps.back();
  for (const std::int64_t candidate : kSteps) {
    const int widest = width(RulerLabel(scale.LengthMs(), candidate, hours));
    if (static_cast<double>(candidate) * pixelsPerMs >= widest + gap + kLabelOffset) {
      step = candidate;
      break;
    }
  }
  const int left = scale.Left();
  const int right = scale.Left() + scale.Width();
  int lastRight = left - gap;
  // Bounded: ticks stand at least a label and a gap apart across the band,
  // or there are a few of the longest step.
  for (auto ms = static_cast<std::int64_t>(std::ceil(scale.FromMs() / static_cast<double>(step))) * step;
       static_cast<double>(ms) <= scale.FromMs() + scale.SpanMs() && ms <= scale.LengthMs(); ms += step) {
    RulerTick tick;
    tick.ms = ms;
    tick.x = scale.XAtExact(static_cast<double>(ms));
    std::string label = RulerLabel(ms, step, hours);
    const int w = width(label);
    // Written just right of its tick, so that the first is never cut; left
    // off where the band's end would cut it.
    const int labelLeft = static_cast<int>(std::lround(tick.x)) + kLabelOffset;
    if (labelLeft >= left && labelLeft + w <= right && labelLeft >= lastRight + gap) {
      lastRight = labelLeft + w;
      tick.label = std::move(label);
      tick.labelLeft = labelLeft;
      tick.labelWidth = w;
    }
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

}  // namespace converterapp
