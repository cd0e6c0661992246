#include "converterapp/waveform_band.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "converterapp/span_readout.h"
#include "timetext/time_text.h"

namespace converterapp {

namespace {

// A marker's grip: a tab at the top of its line, on the span's side, wide
// enough to hit with a finger; a press that near the line takes hold of it.
constexpr int kGripWidth = 7;
constexpr int kGripHeight = 11;
constexpr int kGrab = kGripWidth;
// Room between text and the edge of what it is written on.
constexpr int kPad = 3;
// How opaque the backing under text over the waveform is, of 255.
constexpr int kBacking = 215;

QString Time(std::int32_t ms) { return QString::fromStdString(timetext::FormatTime(ms)); }

// Text written over the waveform, on a translucent backing of the base colour
// so that it reads over any signal.
void DrawBacked(QPainter& painter, const QRect& box, const QStringList& lines, int lineSpacing, Qt::Alignment align,
                const QPalette& pal) {
  QColor backing = pal.color(QPalette::Base);
  backing.setAlpha(kBacking);
  painter.setPen(Qt::NoPen);
  painter.setBrush(backing);
  painter.drawRoundedRect(QRectF(box).adjusted(-kPad + 0.5, -1.5, kPad - 0.5, 1.5), 3, 3);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(pal.color(QPalette::Text));
  for (int i = 0; i < static_cast<int>(lines.size()); ++i)
    painter.drawText(QRect(box.left(), box.top() + i * lineSpacing, box.width(), lineSpacing), align | Qt::AlignVCenter,
                     lines[i]);
}

// The pointer's time as it is written: wide enough for any time in a sound.
QString WidestTime() { return QStringLiteral("000:00:00.000"); }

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
  UpdateToolTip();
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
  UpdateToolTip();
  update(WaveRect());
}

void WaveformBand::SetReadout(const QString& text, bool warning) {
  if (text == m_readout && warning == m_readoutWarning) return;
  m_readout = text;
  m_readoutWarning = warning;
  UpdateToolTip();
  update(ReadoutRect());
}

QRect WaveformBand::WaveRect() const {
  // Room below for two lines of readout (a refusal's reason takes both) and
  // the gap above them.
  const int lines = 2 * fontMetrics().lineSpacing();
  return QRect(0, 0, width(), std::max(height() - lines - kReadoutGap, 1));
}

QRect WaveformBand::ReadoutRect() const {
  const QRect wave = WaveRect();
  return QRect(0, wave.bottom() + 1, width(), height() - wave.height());
}

QRect WaveformBand::NoteRect() const {
  // Clear of the markers' grips at either end of the sound.
  const int side = 1 + kGripWidth + kPad;
  return WaveRect().adjusted(side, 3, -side, -3);
}

QStringList WaveformBand::NoteLines() const {
  QStringList lines;
  if (m_note.isEmpty()) return lines;
  const QRect room = NoteRect();
  const QFontMetrics metrics = fontMetrics();
  const int most = std::max(room.height() / metrics.lineSpacing(), 1);
  QTextLayout layout(m_note, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  // The first line's right end is kept for the time under the pointer, so
  // that the note does not move when the pointer comes and goes.
  const int pointer = m_lengthMs > 0 ? metrics.horizontalAdvance(WidestTime()) + 2 * kPad : 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(room.width() - (lines.isEmpty() ? pointer : 0), 1));
    lines.append(m_note.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  // More than the band holds: the last line that fits ends with an ellipsis,
  // and the whole note is in the band's tooltip.
  if (lines.size() > most) {
    const QString rest = QStringList(lines.mid(most - 1)).join(QLatin1Char(' '));
    lines = lines.mid(0, most - 1);
    lines.append(metrics.elidedText(rest, Qt::ElideRight, room.width() - (most == 1 ? pointer : 0)));
  }
  return lines;
}

QString WaveformBand::Hint() const {
  if (m_lengthMs > 0 || !m_note.isEmpty()) return {};
  return QStringLiteral("Drop a sound or music file here, or choose one above");
}

void WaveformBand::UpdateToolTip() {
  // The note in full, then the readout: what the band shows, unabridged.
  QStringList parts;
  if (!m_note.isEmpty()) parts.append(m_note);
  if (!m_readout.isEmpty()) parts.append(m_readout);
  setToolTip(parts.join(QStringLiteral("\n\n")));
}

BandScale WaveformBand::Scale() const {
  const QRect wave = WaveRect().adjusted(1, 1, -1, -1);  // inside the frame
  return BandScale(wave.left(), wave.width(), m_lengthMs);
}

bool WaveformBand::SpanShaded() const {
  return m_lengthMs > 0 && !SpanCheck(m_startMs, m_endMs, m_lengthMs);
}

int WaveformBand::Columns() const {
  // One column a device pixel, so that the waveform is as sharp as the
  // screen at any scale.
  return std::max(static_cast<int>(std::lround(Scale().Width() * devicePixelRatioF())), 1);
}

void WaveformBand::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  const QPalette& pal = palette();
  const QRect wave = WaveRect();
  const QRect inner = wave.adjusted(1, 1, -1, -1);
  const BandScale scale = Scale();
  const QFontMetrics metrics = fontMetrics();
  const int lineSpacing = metrics.lineSpacing();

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
      PaintEnvelope(painter, event->rect(), inner);
    } else {
      painter.setPen(pal.color(QPalette::Mid));
      painter.drawLine(inner.left(), inner.center().y(), inner.right(), inner.center().y());
    }

    // The markers: a two-pixel line in the highlight colour on the span's
    // side of its time, with a grip at the top, so that one at either end of
    // the sound stands apart from the band's frame.
    painter.setPen(Qt::NoPen);
    painter.setBrush(pal.color(QPalette::Highlight));
    for (const auto& [ms, inward] : {std::pair{m_startMs, 1}, std::pair{m_endMs, -1}}) {
      const int x = scale.XAt(ms);
      const int lineLeft = inward > 0 ? x : x - 1;
      painter.drawRect(QRect(lineLeft, inner.top(), 2, inner.height()));
      const int gripLeft = inward > 0 ? x : x - kGripWidth + 1;
      painter.drawRect(QRect(gripLeft, inner.top(), kGripWidth, kGripHeight));
    }
    painter.setBrush(Qt::NoBrush);

    if (m_playheadMs) {
      painter.setPen(QPen(pal.color(QPalette::Link), 2));
      const int x = scale.XAt(*m_playheadMs);
      painter.drawLine(x, inner.top(), x, inner.bottom());
    }
  }

  painter.setPen(pal.color(QPalette::Mid));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(wave.adjusted(0, 0, -1, -1));

  // The note over the waveform, wrapped, and the time under the pointer at
  // the top right; each on a backing that keeps it readable.
  const QStringList note = NoteLines();
  if (!note.isEmpty()) {
    const QRect room = NoteRect();
    int widest = 0;
    for (const QString& line : note) widest = std::max(widest, metrics.horizontalAdvance(line));
    const QRect box(room.left(), room.top(), std::min(widest, room.width()),
                    static_cast<int>(note.size()) * lineSpacing);
    DrawBacked(painter, box, note, lineSpacing, Qt::AlignLeft, pal);
  }
  if (sound && m_pointerMs) {
    const QString pointer = Time(*m_pointerMs);
    const int w = metrics.horizontalAdvance(pointer);
    const QRect box(NoteRect().right() - w, NoteRect().top(), w, lineSpacing);
    DrawBacked(painter, box, {pointer}, lineSpacing, Qt::AlignRight, pal);
  }
  // A sketch stands in for the waveform until every sample has been read:
  // drawn lighter, and marked so at the bottom right.
  if (sound && m_envelope && m_envelope->sketched) {
    const QString sketch = QStringLiteral("sketch");
    const int w = metrics.horizontalAdvance(sketch);
    const QRect box(inner.right() - kPad - 1 - w, inner.bottom() - 1 - lineSpacing, w, lineSpacing);
    DrawBacked(painter, box, {sketch}, lineSpacing, Qt::AlignRight, pal);
  }
  // An empty band says what it is for.
  if (const QString hint = Hint(); !hint.isEmpty()) {
    painter.setPen(pal.color(QPalette::PlaceholderText));
    painter.drawText(inner.adjusted(2 * kPad, kPad, -2 * kPad, -kPad), Qt::AlignCenter | Qt::TextWordWrap, hint);
  }

  const QRect readout = ReadoutRect();
  painter.setPen(m_readoutWarning ? QColor(Qt::red).darker(130) : pal.color(QPalette::WindowText));
  painter.drawText(readout.adjusted(0, kReadoutGap, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   m_readout);
}

void WaveformBand::PaintEnvelope(QPainter& painter, const QRect& exposed, const QRect& inner) const {
  // Drawn in device pixels: one envelope column a pixel of the screen.
  const qreal ratio = devicePixelRatioF();
  painter.save();
  painter.scale(1 / ratio, 1 / ratio);
  const auto device = [ratio](int logical) { return static_cast<int>(std::lround(logical * ratio)); };
  const int left = device(inner.left());
  const int width = std::max(device(inner.left() + inner.width()) - left, 1);
  const int top = device(inner.top());
  const int height = std::max(device(inner.top() + inner.height()) - top, 1);
  const double mid = top + (height - 1) / 2.0;
  const double half = (height - 1) / 2.0;
  QColor ink = palette().color(QPalette::Text);
  if (m_envelope->sketched) ink.setAlpha(110);
  painter.setPen(QPen(ink, 1));
  const auto columns = static_cast<int>(m_envelope->low.size());
  const int first = std::max(device(exposed.left()) - 1, left);
  const int last = std::min(device(exposed.right() + 1), left + width - 1);
  for (int x = first; x <= last; ++x) {
    const int column = std::clamp(static_cast<int>(std::int64_t{x - left} * columns / width), 0, columns - 1);
    const float low = m_envelope->low[static_cast<std::size_t>(column)];
    const float high = m_envelope->high[static_cast<std::size_t>(column)];
    if (low > high) continue;  // no frame falls in this column
    const int y0 = static_cast<int>(std::lround(mid - std::clamp(high, -1.0f, 1.0f) * half));
    const int y1 = static_cast<int>(std::lround(mid - std::clamp(low, -1.0f, 1.0f) * half));
    painter.drawLine(x, y0, x, std::max(y0, y1));
  }
  painter.restore();
}

void WaveformBand::MoveMarker(int x) {
  const std::int32_t ms = ClampMarker(m_dragging, Scale().MsAt(x - m_grabOffset), m_startMs, m_endMs, m_lengthMs);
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
  // A marker held by its grip or beside its line keeps its distance from
  // the pointer, so that taking hold of it does not move it.
  m_grabOffset = 0;
  if (m_dragging != Marker::None) m_grabOffset = x - scale.XAt(m_dragging == Marker::Start ? m_startMs : m_endMs);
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
    update(QRect(0, 0, width(), fontMetrics().lineSpacing() + 8));  // the row the time is written in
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
