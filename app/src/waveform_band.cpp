#include "converterapp/waveform_band.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <utility>

#include "converterapp/span_readout.h"
#include "timetext/time_text.h"

namespace converterapp {

namespace {

// How near a marker a press takes hold of it, in pixels.
constexpr int kGrab = 4;

QString Time(std::int32_t ms) { return QString::fromStdString(timetext::FormatTime(ms)); }

}  // namespace

WaveformBand::WaveformBand(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral("Waveform"));
}

void WaveformBand::SetSound(std::int32_t lengthMs) {
  m_lengthMs = std::max(lengthMs, 0);
  m_startMs = 0;
  m_endMs = m_lengthMs;
  m_envelope.reset();
  m_playheadMs.reset();
  m_pointerMs.reset();
  m_dragging = Marker::None;
  m_note.clear();
  setCursor(m_lengthMs > 0 ? Qt::CrossCursor : Qt::ArrowCursor);
  update();
}

void WaveformBand::SetEnvelope(media::Envelope envelope) {
  m_envelope = std::move(envelope);
  update(WaveRect());
}

void WaveformBand::SetSpan(std::int32_t startMs, std::int32_t endMs) {
  if (startMs == m_startMs && endMs == m_endMs) return;
  // Only the columns between the old and the new markers change.
  const BandScale scale = Scale();
  const auto columns = [&scale](std::int32_t a, std::int32_t b) {
    return std::pair{std::min(scale.XAt(a), scale.XAt(b)), std::max(scale.XAt(a), scale.XAt(b))};
  };
  const QRect wave = WaveRect();
  for (const auto& [from, to] : {columns(m_startMs, startMs), columns(m_endMs, endMs)})
    update(QRect(from - kGrab, wave.top(), to - from + 2 * kGrab + 1, wave.height()));
  const bool wasShaded = SpanShaded();
  m_startMs = startMs;
  m_endMs = endMs;
  // A span that becomes or stops being one is shaded or cleared whole.
  if (SpanShaded() != wasShaded) update(wave);
}

void WaveformBand::SetPlayhead(std::optional<std::int32_t> ms) {
  if (ms == m_playheadMs) return;
  const BandScale scale = Scale();
  const QRect wave = WaveRect();
  for (const std::optional<std::int32_t>& at : {m_playheadMs, ms}) {
    if (at) update(QRect(scale.XAt(*at) - 1, wave.top(), 3, wave.height()));
  }
  m_playheadMs = ms;
}

void WaveformBand::SetNote(const QString& note) {
  if (note == m_note) return;
  m_note = note;
  update(WaveRect());
}

void WaveformBand::SetReadout(const QString& text, bool warning) {
  if (text == m_readout && warning == m_readoutWarning) return;
  m_readout = text;
  m_readoutWarning = warning;
  setToolTip(text);
  update(ReadoutRect());
}

QRect WaveformBand::WaveRect() const {
  // Room below for two lines of readout: a refusal's reason takes both.
  const int lines = 2 * fontMetrics().lineSpacing();
  return QRect(0, 0, width(), std::max(height() - lines - 2, 1));
}

QRect WaveformBand::ReadoutRect() const {
  const QRect wave = WaveRect();
  return QRect(0, wave.bottom() + 1, width(), height() - wave.height());
}

BandScale WaveformBand::Scale() const {
  const QRect wave = WaveRect().adjusted(1, 1, -1, -1);  // inside the frame
  return BandScale(wave.left(), wave.width(), m_lengthMs);
}

bool WaveformBand::SpanShaded() const {
  return m_lengthMs > 0 && !SpanCheck(m_startMs, m_endMs, m_lengthMs);
}

int WaveformBand::Columns() const { return Scale().Width(); }

void WaveformBand::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  const QPalette& pal = palette();
  const QRect wave = WaveRect();
  const QRect inner = wave.adjusted(1, 1, -1, -1);
  const BandScale scale = Scale();

  painter.fillRect(rect(), pal.color(QPalette::Window));
  painter.fillRect(wave, pal.color(QPalette::Base));

  const bool sound = m_lengthMs > 0;
  if (sound) {
    // The span, shaded only when it is a span of the sound: one typed out of
    // order, empty or reaching outside the sound is left unshaded, and the
    // readout says what is wrong with it.
    if (SpanShaded()) {
      QColor shade = pal.color(QPalette::Highlight);
      shade.setAlpha(60);
      painter.fillRect(QRect(QPoint(scale.XAt(m_startMs), inner.top()), QPoint(scale.XAt(m_endMs), inner.bottom())),
                       shade);
    }

    if (m_envelope && !m_envelope->low.empty()) {
      const int mid = inner.center().y();
      const double half = (inner.height() - 1) / 2.0;
      painter.setPen(pal.color(QPalette::Text));
      const auto columns = static_cast<int>(m_envelope->low.size());
      const int first = std::max(event->rect().left(), inner.left());
      const int last = std::min(event->rect().right(), inner.right());
      for (int x = first; x <= last; ++x) {
        const int column = std::clamp((x - inner.left()) * columns / std::max(inner.width(), 1), 0, columns - 1);
        const float low = m_envelope->low[static_cast<std::size_t>(column)];
        const float high = m_envelope->high[static_cast<std::size_t>(column)];
        if (low > high) continue;  // no frame falls in this column
        const int top = mid - static_cast<int>(std::lround(std::clamp(high, -1.0f, 1.0f) * half));
        const int bottom = mid - static_cast<int>(std::lround(std::clamp(low, -1.0f, 1.0f) * half));
        painter.drawLine(x, top, x, std::max(top, bottom));
      }
    } else {
      painter.setPen(pal.color(QPalette::Mid));
      painter.drawLine(inner.left(), inner.center().y(), inner.right(), inner.center().y());
    }

    // The markers, in the highlight colour, with a small flag at the top
    // that points into the span.
    painter.setPen(QPen(pal.color(QPalette::Highlight), 1));
    const QColor flag = pal.color(QPalette::Highlight);
    for (const auto& [ms, inward] : {std::pair{m_startMs, 1}, std::pair{m_endMs, -1}}) {
      const int x = scale.XAt(ms);
      painter.drawLine(x, inner.top(), x, inner.bottom());
      const QPoint tip[] = {{x, inner.top()}, {x + 5 * inward, inner.top()}, {x, inner.top() + 5}};
      painter.setBrush(flag);
      painter.drawPolygon(tip, 3);
    }

    if (m_playheadMs) {
      painter.setPen(QPen(pal.color(QPalette::Link), 2));
      const int x = scale.XAt(*m_playheadMs);
      painter.drawLine(x, inner.top(), x, inner.bottom());
    }
  }

  painter.setPen(pal.color(QPalette::Mid));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(wave.adjusted(0, 0, -1, -1));

  // The note over the waveform, and the time under the pointer at its
  // right; the note gives way where both would not fit.
  const QRect textRow = inner.adjusted(3, 1, -3, 0);
  QString pointer;
  if (sound && m_pointerMs) pointer = Time(*m_pointerMs);
  const QFontMetrics metrics = fontMetrics();
  const int pointerWidth = pointer.isEmpty() ? 0 : metrics.horizontalAdvance(pointer) + 8;
  if (!m_note.isEmpty()) {
    painter.setPen(pal.color(QPalette::Text));
    const QString note = metrics.elidedText(m_note, Qt::ElideRight, textRow.width() - pointerWidth);
    painter.drawText(textRow, Qt::AlignLeft | Qt::AlignTop, note);
  }
  if (!pointer.isEmpty()) {
    painter.setPen(pal.color(QPalette::Text));
    painter.drawText(textRow, Qt::AlignRight | Qt::AlignTop, pointer);
  }

  const QRect readout = ReadoutRect();
  painter.setPen(m_readoutWarning ? QColor(Qt::red).darker(130) : pal.color(QPalette::WindowText));
  painter.drawText(readout.adjusted(0, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_readout);
}

void WaveformBand::MoveMarker(int x) {
  const std::int32_t ms = ClampMarker(m_dragging, Scale().MsAt(x), m_startMs, m_endMs, m_lengthMs);
  emit markerMoved(m_dragging, ms);
}

void WaveformBand::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_lengthMs <= 0 || !WaveRect().contains(event->position().toPoint())) {
    QWidget::mousePressEvent(event);
    return;
  }
  const int x = event->position().toPoint().x();
  const BandScale scale = Scale();
  m_dragging = MarkerAt(scale, x, m_startMs, m_endMs, kGrab);
  // A press away from both markers moves the nearer one there and holds it.
  if (m_dragging == Marker::None) m_dragging = MarkerToMove(scale.MsAt(x), m_startMs, m_endMs);
  MoveMarker(x);
  event->accept();
}

void WaveformBand::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const BandScale scale = Scale();
  const std::optional<std::int32_t> pointer =
      m_lengthMs > 0 && (WaveRect().contains(at) || m_dragging != Marker::None) ? std::optional(scale.MsAt(at.x()))
                                                                               : std::nullopt;
  if (pointer != m_pointerMs) {
    m_pointerMs = pointer;
    update(QRect(0, 0, width(), fontMetrics().height() + 4));  // the row the time is written in
  }
  if (m_dragging != Marker::None && (event->buttons() & Qt::LeftButton)) MoveMarker(at.x());
  if (m_dragging == Marker::None && m_lengthMs > 0) {
    setCursor(MarkerAt(scale, at.x(), m_startMs, m_endMs, kGrab) != Marker::None ? Qt::SizeHorCursor
                                                                                  : Qt::CrossCursor);
  }
}

void WaveformBand::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_dragging != Marker::None) {
    MoveMarker(event->position().toPoint().x());
    m_dragging = Marker::None;
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void WaveformBand::leaveEvent(QEvent* event) {
  if (m_pointerMs && m_dragging == Marker::None) {
    m_pointerMs.reset();
    update(WaveRect());
  }
  QWidget::leaveEvent(event);
}

}  // namespace converterapp
