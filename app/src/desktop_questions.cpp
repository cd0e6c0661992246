#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include "converterapp/about_dlg.h"
#include "converterapp/dialog_questions.h"

namespace converterapp {

QStringList OpenChooserFilters() {
  // Names are matched as they are spelt, so each ending comes in both cases.
  static const char* const kEndings[] = {"wav", "wave", "aif",  "aiff", "aifc", "au",  "snd", "mp3", "mp2",
                                         "aac", "m4a",  "mp4",  "m4v",  "mov",  "3gp", "mkv", "webm", "avi",
                                         "flac", "ogg", "oga",  "opus", "wma",  "wmv", "hqx", "bin", "rsrc",
                                         "mid", "midi", "kar",  "rmi",  "prc"};
  QStringList patterns;
  for (const char* ending : kEndings) {
    patterns.append(QStringLiteral("*.") + QLatin1String(ending));
    patterns.append(QStringLiteral("*.") + QString::fromLatin1(ending).toUpper());
  }
  return {QStringLiteral("Sound and music files (%1)").arg(patterns.join(QLatin1Char(' '))),
          QStringLiteral("All Files (*)")};
}

std::optional<QString> DesktopQuestions::AskOpenPath(const QString& folder) {
  // The filter only helps to find files: "All Files" shows the rest, and
  // the media layer decides by content what it can read. Existing files only.
  QFileDialog dialog(m_owner, QStringLiteral("Open"), folder);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(OpenChooserFilters());
  dialog.setOption(QFileDialog::HideNameFilterDetails);  // the list of endings is long
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

std::optional<QString> DesktopQuestions::AskSavePath(const QString& folder, const QString& initialName) {
  QString name = QDir(folder).filePath(initialName);
  // Asked again for as long as the user names a folder that is not there;
  // cancelling ends it.
  for (;;) {
    QFileDialog dialog(m_owner, QStringLiteral("Save As"), folder);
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
