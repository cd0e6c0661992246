/*
 * Two stacked arrow buttons step a 32-bit position held within a range. Arrow clicks and the
 * buddy's Up and Down keys, caught by an event filter, both go through Step. Step offers each
 * change to the m_onDelta callback first and moves the position itself only if that declines.
 */
#include "converterapp/up_down.h"

#include <QEvent>
#include <QKeyEvent>

#include <algorithm>

namespace converterapp {

UpDown::UpDown(QWidget* parent) : QWidget(parent), m_up(this), m_down(this) {
  for (QToolButton* button : {&m_up, &m_down}) {
    // Clicking an arrow leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setAutoRaise(false);
  }
  m_up.setArrowType(Qt::UpArrow);
  m_down.setArrowType(Qt::DownArrow);
  m_up.setAccessibleName(tr("Up"));
  m_down.setAccessibleName(tr("Down"));
  connect(&m_up, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(&m_down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void UpDown::SetBuddy(QWidget* buddy) {
  if (m_buddy) m_buddy->removeEventFilter(this);
  m_buddy = buddy;
  if (m_buddy) m_buddy->installEventFilter(this);
  // The filter reports only later changes, so the current state is read here.
  FollowBuddy();
}

void UpDown::FollowBuddy() {
  // The control itself stays enabled; only its arrows grey out and stop
  // taking clicks beside a field that is disabled.
  const QWidget* buddy = m_buddy.data();
  const bool on = buddy == nullptr || buddy->isEnabled();
  m_up.setEnabled(on);
  m_down.setEnabled(on);
}

void UpDown::SetRange32(std::int32_t lower, std::int32_t upper) {
  m_lower = lower;
  m_upper = upper;
  m_position = Clamp(m_position);
}

void UpDown::SetPos32(std::int32_t position) { m_position = Clamp(position); }

std::int32_t UpDown::Clamp(std::int64_t position) const {
  // Bounds may come reversed: with 100 and 0, a position of 150 becomes 100.
  const std::int64_t low = std::min(m_lower, m_upper);
  const std::int64_t high = std::max(m_lower, m_upper);
  return static_cast<std::int32_t>(std::clamp(position, low, high));
}

void UpDown::Step(std::int32_t delta) {
  const Delta notification{m_position, delta};
  // A true result leaves the position as it is.
  if (m_onDelta && m_onDelta(notification)) return;
  // Summed in 64 bits, so a step up from 2147483647 clamps instead of overflowing.
  SetPos32(Clamp(std::int64_t{m_position} + delta));
}

QSize UpDown::sizeHint() const { return {16, 22}; }

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_buddy && event->type() == QEvent::EnabledChange) FollowBuddy();
  if (watched == m_buddy && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? +1 : -1);
      // Consumes the key, so the buddy does not act on it too.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void UpDown::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // An odd height gives the down arrow the spare pixel: 23 splits into 11 and 12.
  const int upper = height() / 2;
  m_up.setGeometry(0, 0, width(), upper);
  m_down.setGeometry(0, upper, width(), height() - upper);
}

}  // namespace converterapp
