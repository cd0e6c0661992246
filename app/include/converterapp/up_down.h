// An up-down control: two arrow buttons that step a whole-number position
// within a range, beside a "buddy" field that shows what the position means.
// Each step (a click, the buttons' auto-repeat, or the Up and Down keys while
// the buddy has the focus) first goes to the delta handler with the current
// position and the proposed change. A handler that takes the step sets the
// position itself; otherwise the control moves by the change, held within its
// range. Either way a step moves the position once.
#pragma once

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace converterapp {

class UpDown : public QWidget {
  Q_OBJECT

 public:
  // The position-change notification.
  struct Delta {
    std::int32_t position = 0;  // where the control stands
    std::int32_t delta = 0;     // the proposed change: +1 up, -1 down
  };
  // Returns true when it has taken the step, so the control leaves its
  // position to the handler.
  using DeltaHandler = std::function<bool(const Delta&)>;

  explicit UpDown(QWidget* parent = nullptr);

  // The field whose Up and Down keys step this control (nullptr: none). The
  // control never writes the buddy's text: whoever handles the steps does.
  // While the buddy is disabled the arrows are greyed and take no clicks.
  void SetBuddy(QWidget* buddy);
  QWidget* GetBuddy() const { return m_buddy; }

  // Both limits inclusive; the position is brought into the new range.
  void SetRange32(std::int32_t lower, std::int32_t upper);
  std::int32_t Lower() const { return m_lower; }
  std::int32_t Upper() const { return m_upper; }

  // Held within the range.
  void SetPos32(std::int32_t position);
  std::int32_t GetPos32() const { return m_position; }

  void SetDeltaHandler(DeltaHandler handler) { m_onDelta = std::move(handler); }

  // One step by delta, as a click of an arrow does it.
  void Step(std::int32_t delta);

  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::int32_t Clamp(std::int64_t position) const;
  void FollowBuddy();

  QToolButton m_up;
  QToolButton m_down;
  QPointer<QWidget> m_buddy;
  DeltaHandler m_onDelta;
  std::int32_t m_lower = 0;
  std::int32_t m_upper = 0;
  std::int32_t m_position = 0;
};

}  // namespace converterapp
