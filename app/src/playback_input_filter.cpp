#include "playback_input_filter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace converterapp {

PlaybackInputFilter::PlaybackInputFilter(QCoreApplication& application) : m_application(application) {
  m_application.installEventFilter(this);
}

PlaybackInputFilter::~PlaybackInputFilter() { m_application.removeEventFilter(this); }

bool PlaybackInputFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    // A press counts although the button may be up again before the loop
    // looks: events arrive in batches while the loop waits for a buffer, so
    // a quick click between two looks would otherwise go unnoticed.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
      m_mousePressed = true;
      return true;

    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) m_escPressed = true;
      return true;

    // Accepted, so no shortcut is looked for and the key comes as a key press.
    case QEvent::ShortcutOverride:
      event->accept();
      return true;

    // Refused: the window stays open and a drop is turned down.
    case QEvent::Close:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      event->ignore();
      return true;

    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
    case QEvent::NativeGesture:
      return true;

    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace converterapp
