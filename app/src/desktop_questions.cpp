#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include "converterapp/about_dlg.h"
#include "converterapp/dialog_questions.h"

namespace converterapp {

std::optional<QString> DesktopQuestions::AskOpenPath() {
  // No filter: the media layer decides what it can read. The dialog accepts
  // existing files only.
  QFileDialog dialog(m_owner, QStringLiteral("Open"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

std::optional<QString> DesktopQuestions::AskSavePath(const QString& initialName) {
  QString name = initialName;
  // Asked again for as long as the user names a folder that is not there;
  // cancelling ends it.
  for (;;) {
    QFileDialog dialog(m_owner, QStringLiteral("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PRC file (*.prc)"));
    dialog.setDefaultSuffix(QStringLiteral("prc"));  // the dialog asks before replacing a file
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    const QFileInfo info(path);
    if (info.absoluteDir().exists()) return path;
    QMessageBox::warning(m_owner, QStringLiteral("Save As"),
                         QStringLiteral("The folder %1 does not exist.")
                             .arg(QDir::toNativeSeparators(info.absolutePath())));
    name = path;
  }
}

void DesktopQuestions::ShowMessage(const QString& text, const QString& caption, MessageIcon icon) {
  QMessageBox box(m_owner);
  box.setWindowTitle(caption);
  box.setText(text);
  switch (icon) {
    case MessageIcon::None:
      box.setIcon(QMessageBox::NoIcon);
      break;
    case MessageIcon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case MessageIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void DesktopQuestions::ShowAbout() {
  About about(m_owner);
  about.exec();
}

void DesktopQuestions::OpenWebPage(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

}  // namespace converterapp
