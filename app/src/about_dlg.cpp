#include "converterapp/about_dlg.h"

#include <QIcon>

#include <algorithm>

#include "converterapp/converter_app.h"
#include "converterapp/dialog_units.h"

namespace converterapp {

namespace {

// A label is as wide as its place, or as its text where that is wider: a
// longer build-time web address must not be cut off.
void Place(QLabel& label, const DialogUnits& du, int x, int y, int width, int height) {
  QRect r = du.Rect(x, y, width, height);
  r.setWidth(std::max(r.width(), label.sizeHint().width()));
  label.setGeometry(r);
}

}  // namespace

About::About(QWidget* parent) : About(MakerUrl(), parent) {}

About::About(const QString& url, QWidget* parent)
    : QDialog(parent),
      m_okButton(this),
      m_nameText(this),
      m_rightsText(this),
      m_moreInfoText(this),
      m_icon(this) {
  setWindowTitle(QStringLiteral("About Quavette Converter"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  m_okButton.setText(QStringLiteral("OK"));
  m_okButton.setDefault(true);
  connect(&m_okButton, &QPushButton::clicked, this, &QDialog::accept);

  m_nameText.setText(QStringLiteral("Quavette Converter v1.0"));
  m_rightsText.setText(QStringLiteral("\u00A9 2025 Brindlewick Network LLC"));
  m_moreInfoText.setTextFormat(Qt::RichText);
  m_moreInfoText.setText(QStringLiteral("More Info: <a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()));
  m_moreInfoText.setOpenExternalLinks(true);
  m_moreInfoText.setTextInteractionFlags(Qt::TextBrowserInteraction);

  const DialogUnits du(font());
  const QRect rightsPlace = du.Rect(16, 21, 130, 10);
  const QRect moreInfoPlace = du.Rect(16, 38, 120, 10);
  Place(m_nameText, du, 16, 12, 123, 10);
  Place(m_rightsText, du, 16, 21, 130, 10);
  Place(m_moreInfoText, du, 16, 38, 120, 10);

  // The icon has its own place, right of the two lines beside it. A line
  // that runs past its place moves the icon right by as much and the box
  // grows with it, so that the icon keeps its distances to the text and to
  // the box's right edge.
  const int overrun = std::max({0, m_rightsText.geometry().right() - rightsPlace.right(),
                                m_moreInfoText.geometry().right() - moreInfoPlace.right()});
  const QRect iconPlace = du.Rect(150, 26, 21, 20).translated(overrun, 0);
  m_icon.setObjectName(QStringLiteral("icon"));
  m_icon.setGeometry(iconPlace);
  m_icon.setAlignment(Qt::AlignCenter);
  // Scaled to fit its place, drawn from the SVG for the screen's pixels.
  const int side = std::min(iconPlace.width(), iconPlace.height());
  m_icon.setPixmap(QIcon(QStringLiteral(":/icons/5.svg")).pixmap(QSize(side, side), devicePixelRatioF()));

  int width = du.X(198) + overrun;
  for (const QLabel* label : {&m_nameText, &m_rightsText, &m_moreInfoText})
    width = std::max(width, label->geometry().right() + 1 + du.X(7));
  setFixedSize(width, du.Y(77));
  // OK stays under the middle of the box.
  m_okButton.setGeometry(du.Rect(74, 56, 50, 14).translated((width - du.X(198)) / 2, 0));
}

}  // namespace converterapp
