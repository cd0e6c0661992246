// quavette-converter: the dialog program. Optional argument: a sound file to
// open at start.
#include <QApplication>
#include <QFile>
#include <QStringList>

#include <signal.h>

#include "byteio/posix_file.h"
#include "converterapp/converter_app.h"
#include "palmdb/temporaries.h"

namespace {

// A program ended by a signal while it saves leaves no temporary behind: the
// sound's has no name on disk, and the database's named one (only where the
// system cannot make unnamed files) is removed here before the signal ends
// the program as it would have. While the saving thread is between making
// such a name and removing or renaming it, the signal waits for it.
void OnTerminate(int sig) {
  if (!byteio::TerminationMayProceed(sig)) return;
  palmdb::RemovePendingTemporaries();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file-size limit fails and is reported like any other.
  ::signal(SIGXFSZ, SIG_IGN);
  byteio::HandleTerminationSignals(OnTerminate);
  // The arguments are the program's own: the first one after the program's
  // name is the start-up file, whatever it looks like. Qt is given none of
  // them, so it neither takes options such as -reverse out of the list nor
  // acts on them.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QFile::decodeName(argv[i]));
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("quavette-converter"));
  converterapp::CConverterApp app;
  return app.InitInstance(arguments);
}
