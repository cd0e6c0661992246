/*
 * Runs the program from its argument list to the closing of its dialog, which has the media
 * libraries started while it initialises. InitInstance returns 0 even when that start fails.
 */
#include "converterapp/converter_app.h"

#include <QCoreApplication>

#include "converterapp/converter_dlg.h"
#include "converterapp/dialog_questions.h"

namespace converterapp {

bool MediaServices::StartOrExplain(DialogQuestions& questions) {
  if (m_started) return true;
  if (!m_start(nullptr)) {
    questions.ShowMessage(
        QStringLiteral("Could not initialize the media libraries.  Please make sure they are installed."
                       "  Install the FFmpeg libraries (libavformat, libavcodec, libswresample) "
                       "with your distribution's package manager."),
        QStringLiteral("Media Libraries Required"), MessageIcon::None);
    return false;
  }
  // Set on success alone, so after a failure the next call tries again.
  m_started = true;
  return true;
}

QString MakerUrl() { return QStringLiteral(QUAVETTE_MAKER_URL); }

int CConverterApp::InitInstance(const QStringList& arguments) {
  // Where the settings go: the folder the file choosers last picked a file in.
  QCoreApplication::setOrganizationName(QStringLiteral("Brindlewick Network LLC"));

  // The dialog uses both objects while it runs, so they are declared before it and destroyed after
  // it.
  DesktopQuestions questions;
  MediaServices mediaServices;
  CConverterDlg dialog(questions, GetStartupFile(arguments), &mediaServices);
  questions.SetOwner(&dialog);
  if (!dialog.OnInitDialog()) return 0;
  dialog.exec();  // how it was closed does not matter
  return 0;
}

std::optional<QString> CConverterApp::GetStartupFile(const QStringList& arguments) {
  // Entry 0 is skipped: a list of one gives no start-up file, and entries past the second are
  // ignored.
  if (arguments.size() < 2) return std::nullopt;
  return arguments.at(1);
}

}  // namespace converterapp
