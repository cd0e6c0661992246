// The About box: the program's name and version, the rights holder, the
// maker's web page and the program's icon, closed with OK, Enter or Esc.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace converterapp {

class About : public QDialog {
  Q_OBJECT

 public:
  explicit About(QWidget* parent = nullptr);

 private:
  QPushButton m_okButton;
  QLabel m_nameText;
  QLabel m_rightsText;
  QLabel m_moreInfoText;
  QLabel m_icon;
};

}  // namespace converterapp
