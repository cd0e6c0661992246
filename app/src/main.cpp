// quavette-converter: the dialog program. Optional argument: a sound file to
// open at start.
#include <QApplication>

#include <signal.h>

#include "converterapp/converter_app.h"
#include "palmdb/temporaries.h"

namespace {

// A program ended by a signal while it saves leaves no temporary behind: the
// sound's has no name on disk, and the database's named one (only where the
// system cannot make unnamed files) is removed here before the signal ends
// the program as it would have.
void OnTerminate(int sig) {
  palmdb::RemovePendingTemporaries();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file-size limit fails and is reported like any other.
  ::signal(SIGXFSZ, SIG_IGN);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, OnTerminate);
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("quavette-converter"));
  converterapp::CConverterApp app;
  return app.InitInstance(QCoreApplication::arguments());
}
