// Holds the user's input away from every widget of the program while a
// preview plays, and keeps only what asks the playback to stop: a mouse
// button pressed, or Esc. The dialog keeps repainting meanwhile, but none of
// its handlers runs, so nothing can change the span, load another file or
// start a second playback under the one that runs.
#pragma once

#include <QObject>

class QCoreApplication;
class QEvent;

namespace converterapp {

class PlaybackInputFilter final : public QObject {
 public:
  // Installed on the application for the life of the object.
  explicit PlaybackInputFilter(QCoreApplication& application);
  ~PlaybackInputFilter() override;
  PlaybackInputFilter(const PlaybackInputFilter&) = delete;
  PlaybackInputFilter& operator=(const PlaybackInputFilter&) = delete;

  // True once a mouse button has gone down or Esc has been pressed.
  bool StopRequested() const { return m_mousePressed || m_escPressed; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoreApplication& m_application;
  bool m_mousePressed = false;
  bool m_escPressed = false;
};

}  // namespace converterapp
