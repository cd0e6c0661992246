/*
 * Picks the folder a file chooser opens in: that of the loaded sound, else the one last remembered
 * in the settings, else home.
 */
#include "converterapp/chooser_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace converterapp {

namespace {

const QString kLastFolderKey = QStringLiteral("choosers/lastFolder");

bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

QString ChooserStartFolder(const QString& soundPath) {
  if (!soundPath.isEmpty()) {
    const QString folder = QFileInfo(soundPath).absolutePath();
    if (IsFolder(folder)) return folder;
  }
  const QString last = QSettings().value(kLastFolderKey).toString();
  // The remembered folder may have been removed since it was stored, so it is checked again here.
  if (IsFolder(last)) return last;
  return QDir::homePath();
}

void RememberChooserFolder(const QString& chosenPath) {
  if (chosenPath.isEmpty()) return;
  QSettings().setValue(kLastFolderKey, QFileInfo(chosenPath).absolutePath());
}

}  // namespace converterapp
