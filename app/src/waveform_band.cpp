#include "converterapp/waveform_band.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

#include "converterapp/span_readout.h"
#include "media/sound_movie.h"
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
// The ruler's ticks under its labels, and the room between two labels.
constexpr int kTickHeight = 4;
constexpr int kLabelGap = 12;
// How much a key or a notch of the wheel zooms, and how much of the view a
// notch scrolls.
constexpr double kZoomStep = 2.0;
constexpr double kScrollPerNotch = 0.1;
// The view is read from the file, when the outline is too coarse, for
// stretches up to this long; longer ones wait for the outline.
constexpr double kLongestRead = 120000;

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

// The contrast of two colours, as readability guidelines measure it: 1 to 21.
double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

WaveformBand::WaveformBand(QWidget* parent) : QWidget(parent), m_scrollBar(Qt::Horizontal, this) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral("Waveform"));
  // Reached by Tab after the dialog's own controls; then keys move the
  // markers and zoom.
  setFocusPolicy(Qt::StrongFocus);
  m_scrollBar.setFocusPolicy(Qt::NoFocus);
  m_scrollBar.setAccessibleName(QStringLiteral("Scroll the waveform"));
  connect(&m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
    if (!m_syncingScrollBar) ScrollTo(value * m_scrollUnitMs);
  });
  ViewChanged();
}

void WaveformBand::SetSound(std::int32_t lengthMs) {
  m_lengthMs = std::max(lengthMs, 0);
  m_startMs = 0;
  m_endMs = m_lengthMs;
  m_fits = true;
  m_envelope.reset();
  m_outline.reset();
  m_readColumns.reset();
  m_playheadMs.reset();
  m_pointerMs.reset();
  m_pointerX.reset();
  m_dragging = Marker::None;
  m_active = Marker::Start;
  m_note.clear();
  UpdateToolTip();
  setCursor(m_lengthMs > 0 ? Qt::CrossCursor : Qt::ArrowCursor);
  m_fromMs = 0;
  m_spanMs = m_lengthMs;
  ViewChanged();
}

void WaveformBand::SetEnvelope(media::Envelope envelope) {
  m_envelope = std::move(envelope);
  m_outline.reset();
  ViewChanged();
}

void WaveformBand::SetOutline(std::shared_ptr<const media::Outline> outline) {
  m_outline = std::move(outline);
  if (m_outline) m_envelope = m_outline->Columns(0, m_outline->Frames(), Columns());
  ViewChanged();
}

void WaveformBand::SetViewColumns(media::Envelope columns) {
  m_readColumns = std::move(columns);
  update(WaveRect());
}

void WaveformBand::SetSpan(std::int32_t startMs, std::int32_t endMs, bool fits) {
  if (startMs == m_startMs && endMs == m_endMs && fits == m_fits) return;
  // Only the columns between the old and the new markers change.
  const BandScale scale = Scale();
  const auto columns = [&scale](std::int32_t a, std::int32_t b) {
    return std::pair{std::min(scale.XAt(a), scale.XAt(b)), std::max(scale.XAt(a), scale.XAt(b))};
  };
  const QRect wave = WaveRect();
  for (const auto& [from, to] : {columns(m_startMs, startMs), columns(m_endMs, endMs)}) {
    const int left = std::clamp(from - kGrab, -1, width());
    const int right = std::clamp(to + kGrab, -1, width());
    update(QRect(left, wave.top(), right - left + 1, wave.height()));
  }
  const bool wasShaded = SpanShaded();
  m_startMs = startMs;
  m_endMs = endMs;
  m_fits = fits;
  // A span that becomes or stops being one is shaded or cleared whole.
  if (SpanShaded() != wasShaded) update(wave);
}

void WaveformBand::SetPlayhead(std::optional<std::int32_t> ms) {
  if (ms == m_playheadMs) return;
  // A zoomed view turns the page when the playhead leaves it.
  if (ms && Zoomed() && (*ms < m_fromMs || *ms > m_fromMs + m_spanMs)) {
    m_playheadMs = ms;
    SetView(*ms - m_spanMs * 0.05, m_spanMs);
    return;
  }
  const BandScale scale = Scale();
  const QRect wave = WaveRect();
  for (const std::optional<std::int32_t>& at : {m_playheadMs, ms}) {
    if (at) update(QRect(static_cast<int>(std::lround(scale.XAtExact(*at))) - 1, wave.top(), 3, wave.height()));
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

double WaveformBand::NarrowestSpanMs() const {
  // A column a device pixel, a sample at 11025 Hz a column.
  const double columns = std::max(Scale().Width() - 1, 1) * devicePixelRatioF();
  return std::min(columns * 1000.0 / media::kWaveRate, static_cast<double>(m_lengthMs));
}

void WaveformBand::SetView(double fromMs, double spanMs) {
  const double span = std::clamp(spanMs, NarrowestSpanMs(), static_cast<double>(m_lengthMs));
  const double from = std::clamp(fromMs, 0.0, std::max(m_lengthMs - span, 0.0));
  if (span == m_spanMs && from == m_fromMs) return;
  m_spanMs = span;
  m_fromMs = from;
  ViewChanged();
}

void WaveformBand::ShowWhole() { SetView(0, m_lengthMs); }

void WaveformBand::ShowSpan() {
  const std::int32_t start = std::clamp(m_startMs, 0, m_lengthMs);
  const std::int32_t end = std::clamp(m_endMs, start, m_lengthMs);
  const double span = std::max<double>(end - start, NarrowestSpanMs());
  SetView((start + end) / 2.0 - span / 2, span);
}

void WaveformBand::ZoomBy(double factor, double anchorMs) {
  if (m_lengthMs <= 0 || factor <= 0) return;
  const double span = std::clamp(m_spanMs / factor, NarrowestSpanMs(), static_cast<double>(m_lengthMs));
  SetView(ZoomedFromMs(m_fromMs, m_spanMs, span, anchorMs, m_lengthMs), span);
}

void WaveformBand::ScrollTo(double fromMs) { SetView(fromMs, m_spanMs); }

void WaveformBand::KeepInView(std::int32_t ms) {
  if (!Zoomed()) return;
  const double margin = m_spanMs * 0.05;
  if (ms < m_fromMs) SetView(ms - margin, m_spanMs);
  if (ms > m_fromMs + m_spanMs) SetView(ms + margin - m_spanMs, m_spanMs);
}

void WaveformBand::ViewChanged() {
  // The scroll bar counts in columns of the view (fewer where the sound has
  // more than an int holds).
  const BandScale scale = Scale();
  m_scrollUnitMs = std::max({scale.MsPerColumn(), m_lengthMs / 1e9, 1e-3});
  m_syncingScrollBar = true;
  const int most = static_cast<int>(std::lround(std::max(m_lengthMs - m_spanMs, 0.0) / m_scrollUnitMs));
  const int page = static_cast<int>(std::lround(m_spanMs / m_scrollUnitMs));
  m_scrollBar.setRange(0, most);
  m_scrollBar.setPageStep(std::max(page, 1));
  m_scrollBar.setSingleStep(std::max(page / 20, 1));
  m_scrollBar.setValue(static_cast<int>(std::lround(m_fromMs / m_scrollUnitMs)));
  m_scrollBar.setEnabled(Zoomed());
  m_syncingScrollBar = false;
  // The time under a pointer that stays put changes with the view.
  if (m_pointerX && m_pointerMs) m_pointerMs = scale.MsAt(*m_pointerX);

  // The view's columns from the outline; where it is too coarse, from the
  // file, asked for once the view has come to rest.
  m_viewColumns.reset();
  if (m_outline) {
    const auto [from, to] = ViewFrames(m_outline->Frames(), m_outline->Rate());
    m_viewColumns = m_outline->Columns(from, to, Columns());
  }
  if (m_lengthMs > 0 && (m_outline || m_envelope)) {
    const media::Envelope shown = ShownColumns();
    const std::int32_t rate = m_outline ? m_outline->Rate() : m_envelope->rate;
    if (shown.sketched && !(m_envelope && m_envelope->sketched && !Zoomed()) && m_spanMs <= kLongestRead) {
      const std::int64_t frames = m_outline ? m_outline->Frames() : m_envelope->frames;
      const auto [from, to] = ViewFrames(frames, rate);
      emit viewNeedsReading(from, to, Columns());
    }
  }
  update();
}

std::pair<std::int64_t, std::int64_t> WaveformBand::ViewFrames(std::int64_t frames, std::int32_t rate) const {
  if (!Zoomed()) return {0, frames};
  const auto at = [frames, rate](double ms) {
    return std::clamp<std::int64_t>(std::llround(ms * rate / 1000.0), 0, frames);
  };
  const std::int64_t from = at(m_fromMs);
  return {from, std::max(at(m_fromMs + m_spanMs), from)};
}

media::Envelope WaveformBand::ShownColumns() const {
  const int n = Columns();
  if (m_readColumns && m_outline) {
    const auto [from, to] = ViewFrames(m_outline->Frames(), m_outline->Rate());
    if (m_readColumns->first == from && m_readColumns->frames == to - from &&
        static_cast<int>(m_readColumns->low.size()) == n)
      return *m_readColumns;
  }
  if (m_viewColumns) return *m_viewColumns;
  if (!m_envelope) return {};
  if (m_readColumns) {
    const auto [from, to] = ViewFrames(m_envelope->frames, m_envelope->rate);
    if (m_readColumns->first == from && m_readColumns->frames == to - from &&
        static_cast<int>(m_readColumns->low.size()) == n)
      return *m_readColumns;
  }
  // The whole sound's columns, spread over the view: provisional when the
  // view is zoomed past them.
  media::Envelope shown = media::Envelope::Empty(n, 0, m_envelope->rate);
  const auto [from, to] = ViewFrames(m_envelope->frames, m_envelope->rate);
  shown.first = from;
  shown.frames = to - from;
  shown.sketched = m_envelope->sketched || Zoomed();
  const auto columns = static_cast<std::int64_t>(m_envelope->low.size());
  if (m_envelope->frames <= 0 || columns == 0) return shown;
  for (int c = 0; c < n; ++c) {
    const std::int64_t frame = from + (c * (to - from) + n - 1) / n;
    const std::int64_t column = std::min(frame * columns / m_envelope->frames, columns - 1);
    shown.low[static_cast<std::size_t>(c)] = m_envelope->low[static_cast<std::size_t>(column)];
    shown.high[static_cast<std::size_t>(c)] = m_envelope->high[static_cast<std::size_t>(column)];
  }
  return shown;
}

QRect WaveformBand::RulerRect() const { return QRect(0, 0, width(), fontMetrics().height() + kTickHeight + 2); }

QRect WaveformBand::WaveRect() const {
  // Room below for the scroll bar, two lines of readout (a refusal's reason
  // takes both) and the gap above them.
  const int lines = 2 * fontMetrics().lineSpacing();
  const int top = RulerRect().bottom() + 1;
  const int bar = m_scrollBar.sizeHint().height();
  return QRect(0, top, width(), std::max(height() - top - bar - lines - kReadoutGap, 1));
}

QRect WaveformBand::ScrollRect() const {
  const QRect wave = WaveRect();
  return QRect(0, wave.bottom() + 1, width(), m_scrollBar.sizeHint().height());
}

QRect WaveformBand::ReadoutRect() const {
  const QRect bar = ScrollRect();
  return QRect(0, bar.bottom() + 1, width(), std::max(height() - bar.bottom() - 1, 0));
}

void WaveformBand::resizeEvent(QResizeEvent* event) {
  m_scrollBar.setGeometry(ScrollRect());
  if (m_outline) m_envelope = m_outline->Columns(0, m_outline->Frames(), Columns());
  // The narrowest view depends on the width: the view is kept within it,
  // and its columns worked out again for the new width.
  m_spanMs = std::clamp(m_spanMs, NarrowestSpanMs(), static_cast<double>(m_lengthMs));
  m_fromMs = std::clamp(m_fromMs, 0.0, std::max(m_lengthMs - m_spanMs, 0.0));
  ViewChanged();
  QWidget::resizeEvent(event);
}

QRect WaveformBand::GripRect(Marker which) const {
  const QRect inner = WaveRect().adjusted(1, 1, -1, -1);
  const int x = Scale().XAt(which == Marker::Start ? m_startMs : m_endMs);
  const int left = which == Marker::Start ? x : x - kGripWidth + 1;
  return QRect(left, inner.top(), kGripWidth, kGripHeight);
}

QRect WaveformBand::NoteRect() const {
  // Below the markers' grips, clear of those at either end of the sound.
  const int side = 1 + kGripWidth + kPad;
  return WaveRect().adjusted(side, 1 + kGripHeight + 3, -side, -3);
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
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(room.width(), 1));
    lines.append(m_note.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  // More than the band holds: the last line that fits ends with an ellipsis,
  // and the whole note is in the band's tooltip.
  if (lines.size() > most) {
    const QString rest = QStringList(lines.mid(most - 1)).join(QLatin1Char(' '));
    lines = lines.mid(0, most - 1);
    lines.append(metrics.elidedText(rest, Qt::ElideRight, room.width()));
  }
  return lines;
}

QString WaveformBand::Hint() const {
  if (m_lengthMs > 0 || !m_note.isEmpty()) return {};
  return QStringLiteral("Drop a sound or music file here, or choose one above");
}

QColor WaveformBand::HintColor() const {
  const QColor base = palette().color(QPalette::Base);
  const QColor text = palette().color(QPalette::Text);
  QColor hint = palette().color(QPalette::PlaceholderText);
  // Bounded: ten steps from the placeholder's colour to the text's.
  for (int step = 1; step <= 10 && Contrast(hint, base) < 4.5; ++step) {
    const double t = step / 10.0;
    const QColor from = palette().color(QPalette::PlaceholderText);
    hint = QColor::fromRgbF(static_cast<float>(from.redF() + (text.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (text.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (text.blueF() - from.blueF()) * t));
  }
  return hint;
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
  return BandScale(wave.left(), wave.width(), m_lengthMs, m_fromMs, m_spanMs);
}

std::vector<RulerTick> WaveformBand::Ticks() const {
  const QFontMetrics metrics = fontMetrics();
  return RulerTicks(
      Scale(), [&metrics](std::string_view text) { return metrics.horizontalAdvance(QString::fromUtf8(text)); },
      kLabelGap);
}

QRect WaveformBand::PointerRect() const {
  if (m_lengthMs <= 0 || !m_pointerMs) return {};
  const QFontMetrics metrics = fontMetrics();
  const int w = metrics.horizontalAdvance(Time(*m_pointerMs)) + 2 * kPad;
  const QRect ruler = RulerRect();
  const int x = static_cast<int>(std::lround(Scale().XAtExact(*m_pointerMs)));
  const int left = std::clamp(x - w / 2, 0, std::max(ruler.width() - w, 0));
  return QRect(left, ruler.top(), w, metrics.height() + 2);
}

bool WaveformBand::SpanShaded() const {
  return m_lengthMs > 0 && m_fits && !SpanCheck(m_startMs, m_endMs, m_lengthMs);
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
  painter.save();
  painter.setClipRect(inner, Qt::IntersectClip);

  const bool sound = m_lengthMs > 0;
  const media::Envelope shown = sound ? ShownColumns() : media::Envelope{};
  if (sound) {
    // The span, shaded only when it is a span of the sound that Save takes:
    // one typed out of order, empty, too long or reaching outside the sound
    // is left unshaded, and the readout says what is wrong with it.
    if (SpanShaded()) {
      QColor shade = pal.color(QPalette::Highlight);
      shade.setAlpha(60);
      painter.fillRect(QRect(QPoint(scale.XAt(m_startMs), inner.top()), QPoint(scale.XAt(m_endMs), inner.bottom())),
                       shade);
    }
    if (!shown.low.empty()) {
      PaintColumns(painter, event->rect(), inner, shown, shown.sketched);
    } else {
      painter.setPen(pal.color(QPalette::Mid));
      painter.drawLine(inner.left(), inner.center().y(), inner.right(), inner.center().y());
    }
  }

  // The note over the waveform, wrapped, below the markers' grips; the
  // markers and the playhead are drawn over it.
  const QStringList note = NoteLines();
  if (!note.isEmpty()) {
    const QRect room = NoteRect();
    int widest = 0;
    for (const QString& line : note) widest = std::max(widest, metrics.horizontalAdvance(line));
    const QRect box(room.left(), room.top(), std::min(widest, room.width()),
                    static_cast<int>(note.size()) * lineSpacing);
    DrawBacked(painter, box, note, lineSpacing, Qt::AlignLeft, pal);
  }
  // A sketch stands in for the waveform until every sample has been read:
  // drawn lighter, and marked so at the bottom right.
  if (sound && shown.sketched && !shown.low.empty()) {
    const QString sketch = QStringLiteral("sketch");
    const int w = metrics.horizontalAdvance(sketch);
    const QRect box(inner.right() - kPad - 1 - w, inner.bottom() - 1 - lineSpacing, w, lineSpacing);
    DrawBacked(painter, box, {sketch}, lineSpacing, Qt::AlignRight, pal);
  }

  if (sound) {
    // The markers: a two-pixel line in the highlight colour on the span's
    // side of its time, with a grip at the top, so that one at either end of
    // the sound stands apart from the band's frame. With the focus, the
    // marker that keys move has its grip outlined.
    painter.setPen(Qt::NoPen);
    painter.setBrush(pal.color(QPalette::Highlight));
    for (const auto& [which, ms, inward] :
         {std::tuple{Marker::Start, m_startMs, 1}, std::tuple{Marker::End, m_endMs, -1}}) {
      const int x = scale.XAt(ms);
      const int lineLeft = inward > 0 ? x : x - 1;
      painter.drawRect(QRect(lineLeft, inner.top(), 2, inner.height()));
      painter.drawRect(GripRect(which));
    }
    if (hasFocus()) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(pal.color(QPalette::Text), 1));
      painter.drawRect(GripRect(m_active).adjusted(0, 0, -1, -1));
    }
    painter.setBrush(Qt::NoBrush);

    if (m_playheadMs) {
      painter.setPen(QPen(pal.color(QPalette::Link), 2));
      const double x = scale.XAtExact(*m_playheadMs);
      painter.drawLine(QPointF(x, inner.top()), QPointF(x, inner.bottom()));
    }
  }
  painter.restore();

  painter.setPen(pal.color(QPalette::Mid));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(wave.adjusted(0, 0, -1, -1));

  if (sound) PaintRuler(painter);

  // An empty band says what it is for.
  if (const QString hint = Hint(); !hint.isEmpty()) {
    painter.setPen(HintColor());
    painter.drawText(inner.adjusted(2 * kPad, kPad, -2 * kPad, -kPad), Qt::AlignCenter | Qt::TextWordWrap, hint);
  }

  const QRect readout = ReadoutRect();
  painter.setPen(m_readoutWarning ? QColor(Qt::red).darker(130) : pal.color(QPalette::WindowText));
  painter.drawText(readout.adjusted(0, kReadoutGap, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   m_readout);
}

void WaveformBand::PaintRuler(QPainter& painter) const {
  const QPalette& pal = palette();
  const QRect ruler = RulerRect();
  const QFontMetrics metrics = fontMetrics();
  painter.save();
  painter.setClipRect(ruler, Qt::IntersectClip);
  painter.setPen(pal.color(QPalette::WindowText));
  for (const RulerTick& tick : Ticks()) {
    const double x = std::floor(tick.x) + 0.5;
    const double length = tick.label.empty() ? kTickHeight / 2.0 : kTickHeight;
    painter.drawLine(QPointF(x, ruler.bottom() + 1 - length), QPointF(x, ruler.bottom() + 1));
    if (!tick.label.empty()) {
      painter.drawText(QRect(tick.labelLeft, ruler.top(), tick.labelWidth, metrics.height()), Qt::AlignLeft,
                       QString::fromStdString(tick.label));
    }
  }
  // The time under the pointer, over the ruler's labels above its column.
  if (const QRect box = PointerRect(); !box.isEmpty()) {
    painter.setPen(pal.color(QPalette::Mid));
    painter.setBrush(pal.color(QPalette::Base));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setPen(pal.color(QPalette::Text));
    painter.drawText(box, Qt::AlignCenter, Time(*m_pointerMs));
  }
  painter.restore();
}

void WaveformBand::PaintColumns(QPainter& painter, const QRect& exposed, const QRect& inner,
                                const media::Envelope& columns, bool provisional) const {
  // Drawn in device pixels: one column a pixel of the screen.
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
  if (provisional) ink.setAlpha(110);
  painter.setPen(QPen(ink, 1));
  const auto count = static_cast<int>(columns.low.size());
  const int first = std::max(device(exposed.left()) - 1, left);
  const int last = std::min(device(exposed.right() + 1), left + width - 1);
  for (int x = first; x <= last; ++x) {
    const int column = std::clamp(static_cast<int>(std::int64_t{x - left} * count / width), 0, count - 1);
    const float low = columns.low[static_cast<std::size_t>(column)];
    const float high = columns.high[static_cast<std::size_t>(column)];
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

void WaveformBand::MoveActiveMarker(std::int64_t ms) {
  const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, INT32_MIN, INT32_MAX));
  const std::int32_t to = ClampMarker(m_active, clamped, m_startMs, m_endMs, m_lengthMs);
  KeepInView(to);
  emit markerMoved(m_active, to);
}

void WaveformBand::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_lengthMs <= 0 || !WaveRect().contains(event->position().toPoint())) {
    QWidget::mousePressEvent(event);
    return;
  }
  // The span as it was before a double click's first press: its second
  // press, where the platform sends one, keeps it.
  if (!m_lastPress.isValid() || m_lastPress.elapsed() > QApplication::doubleClickInterval()) {
    m_pressedStartMs = m_startMs;
    m_pressedEndMs = m_endMs;
  }
  m_lastPress.start();
  const int x = event->position().toPoint().x();
  const BandScale scale = Scale();
  m_dragging = MarkerAt(scale, x, m_startMs, m_endMs, kGrab);
  // A marker held by its grip or beside its line keeps its distance from
  // the pointer, so that taking hold of it does not move it.
  m_grabOffset = 0;
  if (m_dragging != Marker::None) m_grabOffset = x - scale.XAt(m_dragging == Marker::Start ? m_startMs : m_endMs);
  // A press away from both markers moves the nearer one there and holds it.
  if (m_dragging == Marker::None) m_dragging = MarkerToMove(scale.MsAt(x), m_startMs, m_endMs);
  m_active = m_dragging;
  MoveMarker(x);
  event->accept();
}

void WaveformBand::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click in the shaded span zooms to it; the press before it,
  // which moved a marker, is undone.
  const QPoint at = event->position().toPoint();
  const std::int32_t ms = Scale().MsAt(at.x());
  if (event->button() == Qt::LeftButton && m_lengthMs > 0 && WaveRect().contains(at) && ms >= m_pressedStartMs &&
      ms <= m_pressedEndMs && m_pressedStartMs < m_pressedEndMs) {
    m_dragging = Marker::None;
    if (m_startMs != m_pressedStartMs) emit markerMoved(Marker::Start, m_pressedStartMs);
    if (m_endMs != m_pressedEndMs) emit markerMoved(Marker::End, m_pressedEndMs);
    ShowSpan();
    event->accept();
    return;
  }
  mousePressEvent(event);
}

void WaveformBand::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const BandScale scale = Scale();
  const std::optional<std::int32_t> pointer =
      m_lengthMs > 0 && (WaveRect().contains(at) || m_dragging != Marker::None) ? std::optional(scale.MsAt(at.x()))
                                                                               : std::nullopt;
  m_pointerX = pointer ? std::optional(at.x()) : std::nullopt;
  if (pointer != m_pointerMs) {
    m_pointerMs = pointer;
    update(RulerRect());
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

void WaveformBand::wheelEvent(QWheelEvent* event) {
  if (m_lengthMs <= 0) {
    QWidget::wheelEvent(event);
    return;
  }
  const QPoint angle = event->angleDelta();
  const int notches = angle.y() != 0 ? angle.y() : angle.x();
  if (event->modifiers() & Qt::ControlModifier) {
    // Zooms around the time under the pointer, a step every two notches.
    const double anchor = Scale().MsAt(static_cast<int>(event->position().x()));
    ZoomBy(std::pow(kZoomStep, notches / 240.0), anchor);
  } else {
    // The wheel, with Shift or without, scrolls: up or left goes back.
    ScrollTo(m_fromMs - notches / 120.0 * kScrollPerNotch * m_spanMs);
  }
  event->accept();
}

void WaveformBand::keyPressEvent(QKeyEvent* event) {
  if (m_lengthMs <= 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  const std::int32_t at = m_active == Marker::End ? m_endMs : m_startMs;
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
  // Keys zoom around the marker they move when it is in view, else around
  // the middle of the view.
  const double anchor = at >= m_fromMs && at <= m_fromMs + m_spanMs ? at : m_fromMs + m_spanMs / 2;
  switch (event->key()) {
    case Qt::Key_BracketLeft:
      m_active = Marker::Start;
      KeepInView(m_startMs);
      update();
      break;
    case Qt::Key_BracketRight:
      m_active = Marker::End;
      KeepInView(m_endMs);
      update();
      break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      const int sign = event->key() == Qt::Key_Left ? -1 : 1;
      // A column of the view: to the time of the next column over, at
      // least a millisecond on.
      const BandScale scale = Scale();
      std::int64_t to = scale.MsAt(scale.XAt(at) + sign);
      if (sign * (to - at) < 1) to = std::int64_t{at} + sign;
      if (mods == Qt::ShiftModifier) to = std::int64_t{at} + sign * 1000;
      if (mods == Qt::ControlModifier) to = std::int64_t{at} + sign;
      MoveActiveMarker(to);
      break;
    }
    case Qt::Key_Home:
      MoveActiveMarker(0);
      break;
    case Qt::Key_End:
      MoveActiveMarker(m_lengthMs);
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      ZoomBy(kZoomStep, anchor);
      break;
    case Qt::Key_Minus:
      ZoomBy(1 / kZoomStep, anchor);
      break;
    case Qt::Key_0:
      ShowWhole();
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void WaveformBand::focusInEvent(QFocusEvent* event) {
  update(WaveRect());
  QWidget::focusInEvent(event);
}

void WaveformBand::focusOutEvent(QFocusEvent* event) {
  update(WaveRect());
  QWidget::focusOutEvent(event);
}

void WaveformBand::leaveEvent(QEvent* event) {
  if (m_pointerMs && m_dragging == Marker::None) {
    m_pointerMs.reset();
    m_pointerX.reset();
    update(RulerRect());
  }
  QWidget::leaveEvent(event);
}

}  // namespace converterapp
