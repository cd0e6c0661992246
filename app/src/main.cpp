// quavette-converter: the dialog program. Optional argument: a sound file to
// open at start.
#include <QApplication>
#include <QFile>
#include <QStringList>

#include "converterapp/converter_app.h"
#include "filesafe/termination.h"

int main(int argc, char** argv) {
  // A program ended by a signal while it saves leaves no temporary behind,
  // and ends as the signal would have ended it.
  filesafe::EndOnTermination({.end = filesafe::TerminationEnd::AsSignal});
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
