// The arithmetic of the waveform band, apart from any widget: where a time
// stands across the band and which time a pixel column stands for, which
// marker a press takes hold of, and where a dragged marker may go.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace converterapp {

enum class Marker { None, Start, End };

// A band `width` pixels wide from x = left showing a sound of lengthMs, or
// the stretch of it from fromMs spanMs long (a zoomed view): the first
// column is the view's start, the last one its end, the others in
// proportion.
class BandScale {
 public:
  BandScale(int left, int width, std::int32_t lengthMs);
  BandScale(int left, int width, std::int32_t lengthMs, double fromMs, double spanMs);

  // The time under column x, rounded to the nearest millisecond, within the
  // sound; columns left or right of the band give the view's ends.
  std::int32_t MsAt(int x) const;
  // The column of time ms, rounded to the nearest; times outside the sound
  // stand at its edges, which may lie outside the band in a zoomed view.
  int XAt(std::int32_t ms) const;
  // The same for any time, unrounded: where a playhead or a tick stands.
  double XAtExact(double ms) const;

  int Left() const { return m_left; }
  int Width() const { return m_width; }
  std::int32_t LengthMs() const { return m_lengthMs; }
  double FromMs() const { return m_fromMs; }
  double SpanMs() const { return m_spanMs; }
  // Milliseconds between two columns.
  double MsPerColumn() const;

 private:
  int m_left;
  int m_width;
  std::int32_t m_lengthMs;
  double m_fromMs = 0;
  double m_spanMs = 0;
  bool m_whole = true;
};

// Where a view of spanMs that keeps anchorMs under the same column starts,
// given that it started at fromMs with a span of oldSpanMs; kept within a
// sound of lengthMs.
double ZoomedFromMs(double fromMs, double oldSpanMs, double spanMs, double anchorMs, std::int32_t lengthMs);

// Where a marker dragged to ms lands: within 0 and the length, the start never
// past the end, the end never before the start. A span typed out of order or
// out of the sound is first brought into it, so the result always lies in it.
std::int32_t ClampMarker(Marker which, std::int32_t ms, std::int32_t startMs, std::int32_t endMs,
                         std::int32_t lengthMs);

// The marker a press at column x takes hold of: the nearer of the two within
// grab pixels, or None. When both stand on one column, the side of x decides;
// right on it, the one with room to move (the start in the right half).
Marker MarkerAt(const BandScale& scale, int x, std::int32_t startMs, std::int32_t endMs, int grab);

// The marker that a click away from both moves to ms: the one nearer in time;
// a click before the start always moves the start and one after the end the
// end.
Marker MarkerToMove(std::int32_t ms, std::int32_t startMs, std::int32_t endMs);

// A tick of the time ruler above the waveform: its column, and the label
// written over it (empty where there is no room for one).
struct RulerTick {
  double x = 0;
  std::int64_t ms = 0;
  std::string label;
  int labelLeft = 0;
  int labelWidth = 0;
};

// The ruler's ticks for a view: every multiple of the finest step of 1, 2
// and 5 ms, ..., 1, 2, 5, 10, 15 and 30 s, 1, 2, 5, 10, 15 and 30 min, and
// 1, 2, 5, 10, 20, 50, 100, 200, 300, 500 and 1000 h whose labels (measured
// by width) stand at least gap pixels apart. A label is written just right
// of its tick, and left off where the band's end would cut it.
std::vector<RulerTick> RulerTicks(const BandScale& scale, const std::function<int(std::string_view)>& width, int gap);

// A tick's label: minutes and seconds ("4:05"), hours first in a sound of an
// hour or more ("1:04:05"), milliseconds after a full stop when the step is
// under a second ("4:05.250").
std::string RulerLabel(std::int64_t ms, std::int64_t stepMs, bool hours);

}  // namespace converterapp
