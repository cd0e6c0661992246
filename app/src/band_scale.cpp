#include "converterapp/band_scale.h"

#include <algorithm>
#include <cstdlib>

namespace converterapp {

namespace {

// a / b rounded to the nearest, halves away from zero; b > 0.
std::int64_t RoundedDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

}  // namespace

BandScale::BandScale(int left, int width, std::int32_t lengthMs)
    : m_left(left), m_width(std::max(width, 1)), m_lengthMs(std::max(lengthMs, 0)) {}

std::int32_t BandScale::MsAt(int x) const {
  if (m_width <= 1) return 0;
  const std::int64_t column = std::clamp<std::int64_t>(std::int64_t{x} - m_left, 0, m_width - 1);
  return static_cast<std::int32_t>(RoundedDiv(column * m_lengthMs, m_width - 1));
}

int BandScale::XAt(std::int32_t ms) const {
  if (m_lengthMs == 0 || m_width <= 1) return m_left;
  const std::int64_t clamped = std::clamp<std::int64_t>(ms, 0, m_lengthMs);
  return m_left + static_cast<int>(RoundedDiv(clamped * (m_width - 1), m_lengthMs));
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

}  // namespace converterapp
