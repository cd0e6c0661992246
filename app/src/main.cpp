// quavette-converter: the dialog program. Optional argument: a sound file to
// open at start.
#include <QApplication>

#include "converterapp/converter_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("quavette-converter"));
  converterapp::CConverterApp app;
  return app.InitInstance(QCoreApplication::arguments());
}
