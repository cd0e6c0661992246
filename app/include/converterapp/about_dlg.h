// The About box: the program's name and version, the rights holder, the
// maker's web page and the program's icon, closed with OK, Enter or Esc.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace converterapp {

class About : public QDialog {
  Q_OBJECT

 public:
  // Laid out in dialog units of its font; url is the web page it names,
  // the maker's by default.
  explicit About(QWidget* parent = nullptr);
  explicit About(const QString& url, QWidget* parent = nullptr);

 private:
  QPushButton m_okButton;
  QLabel m_nameText;
  QLabel m_rightsText;
  QLabel m_moreInfoText;
  QLabel m_icon;
};

}  // namespace converterapp
