// Dialog units: the measure the dialogs are laid out in, tied to the dialog's
// font so that a window keeps its proportions at any font size and screen
// scale. A horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace converterapp {

class DialogUnits {
 public:
  // Base units measured from font: the average width of the 52 Latin letters
  // (rounded to whole pixels) and the height of a line.
  explicit DialogUnits(const QFont& font);
  // Base units given in pixels.
  DialogUnits(int charWidth, int charHeight) : m_charWidth(charWidth), m_charHeight(charHeight) {}

  int CharWidth() const { return m_charWidth; }
  int CharHeight() const { return m_charHeight; }

  // Units to pixels, rounded to the nearest pixel (halves away from zero).
  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;
  QSize Size(int width, int height) const;

 private:
  int m_charWidth = 0;
  int m_charHeight = 0;
};

}  // namespace converterapp
