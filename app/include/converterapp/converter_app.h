// The program around the main dialog: start-up, the one-time start of the
// media services with the message shown when they cannot start, and the
// sound file named on the command line.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace converterapp {

class DialogQuestions;

// Set once the media services have started: they start at most once a process.
extern bool g_mediaServicesStarted;

// How the media services are started; media::StartMediaServices in the program.
using MediaStart = bool (*)(std::string* why);

// Starts the media services unless they have started already. When they
// cannot start, shows the "Media Libraries Required" message and returns
// false: the caller then ends the program without showing its window.
bool StartMediaServices(DialogQuestions& questions, MediaStart start);

// The maker's web page (a build-time setting).
QString MakerUrl();

class CConverterApp {
 public:
  // Runs the main dialog modally with the start-up file of arguments and
  // returns the exit status: 0, also when the media services cannot start.
  int InitInstance(const QStringList& arguments);

  // The first argument after the program's own name; further ones are
  // ignored. The arguments arrive already split, a quoted path whole.
  static std::optional<QString> GetStartupFile(const QStringList& arguments);
};

}  // namespace converterapp
