// The arithmetic of the waveform band, apart from any widget: where a time
// stands across the band and which time a pixel column stands for, which
// marker a press takes hold of, and where a dragged marker may go.
#pragma once

#include <cstdint>

namespace converterapp {

enum class Marker { None, Start, End };

// A band `width` pixels wide from x = left showing a sound of lengthMs: the
// first column is 0, the last one the length, the others in proportion.
class BandScale {
 public:
  BandScale(int left, int width, std::int32_t lengthMs);

  // The time under column x, rounded to the nearest millisecond; columns left
  // or right of the band give 0 or the length.
  std::int32_t MsAt(int x) const;
  // The column of time ms, rounded to the nearest; times outside the sound
  // stand at its edges.
  int XAt(std::int32_t ms) const;

  int Left() const { return m_left; }
  int Width() const { return m_width; }
  std::int32_t LengthMs() const { return m_lengthMs; }

 private:
  int m_left;
  int m_width;
  std::int32_t m_lengthMs;
};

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

}  // namespace converterapp
