#include "converterapp/dialog_units.h"

#include <QFontMetrics>
#include <QString>

#include <cstdint>

namespace converterapp {

namespace {

// units * base / divisor, rounded to the nearest integer with halves away
// from zero; 64-bit so that no product overflows.
int Scale(int units, int base, int divisor) {
  const std::int64_t product = std::int64_t{units} * base;
  const std::int64_t half = divisor / 2;
  const std::int64_t q = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
  return static_cast<int>(q);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The width of the alphabet, averaged over its 52 letters and rounded:
  // steadier than the font's own average width, which some fonts misstate.
  const int alphabet =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  m_charWidth = (alphabet / 26 + 1) / 2;
  m_charHeight = metrics.height();
}

int DialogUnits::X(int units) const { return Scale(units, m_charWidth, 4); }
int DialogUnits::Y(int units) const { return Scale(units, m_charHeight, 8); }

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  return {X(x), Y(y), X(width), Y(height)};
}

QSize DialogUnits::Size(int width, int height) const { return {X(width), Y(height)}; }

}  // namespace converterapp
