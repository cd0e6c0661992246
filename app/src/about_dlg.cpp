#include "converterapp/about_dlg.h"

#include <QIcon>
#include <QStyle>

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

About::About(QWidget* parent)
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
  const QString url = MakerUrl();
  m_moreInfoText.setTextFormat(Qt::RichText);
  m_moreInfoText.setText(QStringLiteral("More Info: <a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()));
  m_moreInfoText.setOpenExternalLinks(true);
  m_moreInfoText.setTextInteractionFlags(Qt::TextBrowserInteraction);

  m_icon.setObjectName(QStringLiteral("icon"));
  const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
  m_icon.setPixmap(QIcon(QStringLiteral(":/icons/5.svg")).pixmap(iconSize, iconSize));

  const DialogUnits du(font());
  m_okButton.setGeometry(du.Rect(74, 56, 50, 14));
  Place(m_nameText, du, 16, 12, 123, 10);
  Place(m_rightsText, du, 16, 21, 130, 10);
  Place(m_moreInfoText, du, 16, 38, 120, 10);
  // An icon control takes the size of its icon; it moves right when the
  // web address beside it runs longer than its place.
  const int iconX = std::max(du.X(150), m_moreInfoText.geometry().right() + 1 + du.X(4));
  m_icon.setGeometry(iconX, du.Y(26), iconSize, iconSize);

  int width = std::max(du.X(198), iconX + iconSize + du.X(27));
  for (const QLabel* label : {&m_nameText, &m_rightsText, &m_moreInfoText})
    width = std::max(width, label->geometry().right() + 1 + du.X(7));
  setFixedSize(width, du.Y(77));
  m_okButton.move((width - m_okButton.width()) / 2, m_okButton.y());
}

}  // namespace converterapp
