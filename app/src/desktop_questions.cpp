#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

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

namespace {

// Qt's own chooser sizes its size and type columns for short texts ("60.0
// MiB" and "Palm OS database" come out cut), and opens narrower than its
// columns. Here it opens wide enough for a name of some 40 letters beside
// the other columns; each folder listed fits the size, type and date columns
// to what it holds, and widens the chooser (never past the screen) if the
// columns then need more room than the list has.
void FitChooserColumns(QFileDialog& dialog) {
  const QFontMetrics metrics(dialog.font());
  const int wide = metrics.averageCharWidth() * 120;
  dialog.resize(std::max(dialog.width(), wide), std::max(dialog.height(), metrics.lineSpacing() * 28));
  auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (list == nullptr || model == nullptr) return;  // another chooser than Qt's own
  const auto fit = [&dialog, list] {
    QHeaderView& header = *list->header();
    const int last = header.count() - 1;
    for (int column = 1; column <= last; ++column) list->resizeColumnToContents(column);
    // The last column stretches over what is left, down to nothing: it is
    // counted at the width of its contents.
    // (QTreeView hides it; through the base it is the same virtual.)
    const QAbstractItemView& view = *list;
    int needed = std::max(view.sizeHintForColumn(last), header.sectionSizeHint(last));
    for (int column = 0; column < last; ++column) needed += header.sectionSize(column);
    const int missing = needed - list->viewport()->width();
    if (missing <= 0 || !list->isVisible()) return;
    int width = dialog.width() + missing;
    if (const QScreen* screen = dialog.screen()) width = std::min(width, screen->availableGeometry().width());
    dialog.resize(width, dialog.height());
  };
  QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, fit);
  // Once shown, for a folder listed before the chooser was.
  QTimer::singleShot(0, &dialog, fit);
}

}  // namespace

std::optional<QString> DesktopQuestions::AskOpenPath(const QString& folder) {
  // The filter only helps to find files: "All Files" shows the rest, and
  // the media layer decides by content what it can read. Existing files only.
  QFileDialog dialog(m_owner, QStringLiteral("Open"), folder);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(OpenChooserFilters());
  dialog.setOption(QFileDialog::HideNameFilterDetails);  // the list of endings is long
  FitChooserColumns(dialog);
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
    FitChooserColumns(dialog);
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
