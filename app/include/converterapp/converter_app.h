// The program around the main dialog: start-up, the media services that the
// program starts once (with the message shown when they cannot start), and
// the sound file named on the command line.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

#include "media/media_services.h"

namespace converterapp {

class DialogQuestions;

// How the media services are started; media::StartMediaServices in the program.
using MediaStart = bool (*)(std::string* why);

// media::StartMediaServices as a MediaStart: why it failed is left out, as
// the dialog's message says what to do in its own words.
inline bool StartMedia(std::string* /*why*/) { return media::StartMediaServices().has_value(); }

// The media services as the dialog sees them: started at most once by the
// object that holds them (the program holds one for its dialogs).
class MediaServices {
 public:
  explicit MediaServices(MediaStart start = &StartMedia) : m_start(start) {}

  // Starts the media services unless they have started already. When they
  // cannot start, shows the "Media Libraries Required" message and returns
  // false: the caller then ends the program without showing its window.
  bool StartOrExplain(DialogQuestions& questions);

 private:
  MediaStart m_start;
  bool m_started = false;
};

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
