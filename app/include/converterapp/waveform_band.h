// The waveform band under the dialog's controls: a time ruler, the sound's
// waveform with the span shaded between its Start and End markers, a
// scroll bar, and the readout under them; the time under the pointer, the
// playhead while Play plays, and a note over the waveform (why a file does
// not load, for one). It shows the whole sound or, zoomed in, any stretch of
// it down to a column a sample at 11025 Hz. The band holds no span of its
// own: the dialog tells it the span, and it asks the dialog to move a marker
// when the user drags, clicks or presses a key (markerMoved, with the time
// already clamped).
#pragma once

#include <QElapsedTimer>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

#include "converterapp/band_scale.h"
#include "media/envelope.h"
#include "media/outline.h"

class QPainter;

namespace converterapp {

class WaveformBand final : public QWidget {
  Q_OBJECT

 public:
  explicit WaveformBand(QWidget* parent = nullptr);

  // A sound of lengthMs (0: none), its waveform not yet known. Clears the
  // note, the playhead and the pointer's time, and shows the whole sound.
  void SetSound(std::int32_t lengthMs);
  // Columns of the whole sound (a sketch, or read whole); drawn until an
  // outline comes, and in its place.
  void SetEnvelope(media::Envelope envelope);
  // The sound's outline, from which every view is drawn.
  void SetOutline(std::shared_ptr<const media::Outline> outline);
  // The columns of a view read from the file (viewNeedsReading); kept while
  // the view stays where it was asked for.
  void SetViewColumns(media::Envelope columns);
  // fits: whether Save would take the span (not too long for a database).
  void SetSpan(std::int32_t startMs, std::int32_t endMs, bool fits = true);
  // Where Play has got to; nullopt hides the playhead. A zoomed view
  // follows it when it leaves the view.
  void SetPlayhead(std::optional<std::int32_t> ms);
  // A note over the waveform (a Mac sound that plays whole; why a file does
  // not load; that the envelope is being read), wrapped over as many lines
  // as it takes. Empty: none.
  void SetNote(const QString& note);
  // The text under the waveform (two lines at most); a warning shows in
  // the error colour.
  void SetReadout(const QString& text, bool warning);

  // The view: the whole sound, the span, or spanMs about anchorMs (which
  // stays under its column), kept within the sound and no deeper than a
  // column a sample at 11025 Hz.
  void ShowWhole();
  void ShowSpan();
  void ZoomBy(double factor, double anchorMs);
  void ScrollTo(double fromMs);
  double ViewFromMs() const { return m_fromMs; }
  double ViewSpanMs() const { return m_spanMs; }
  double NarrowestSpanMs() const;
  bool Zoomed() const { return m_lengthMs > 0 && m_spanMs < m_lengthMs; }

  bool HasEnvelope() const { return m_envelope.has_value(); }
  // The whole sound's columns, one a device pixel (from the outline once it
  // has come).
  const media::Envelope* Envelope() const { return m_envelope ? &*m_envelope : nullptr; }
  const media::Outline* Outline() const { return m_outline.get(); }
  // The columns the waveform shows now, one a device pixel, and whether
  // they are provisional (a sketch, or waiting for the file to be read).
  media::Envelope ShownColumns() const;
  std::optional<std::int32_t> PointerMs() const { return m_pointerMs; }
  std::optional<std::int32_t> PlayheadMs() const { return m_playheadMs; }
  Marker ActiveMarker() const { return m_active; }
  const QString& Note() const { return m_note; }
  // The note as it is drawn, line by line, within NoteRect.
  QStringList NoteLines() const;
  QRect NoteRect() const;
  // What an empty band says: how to load a sound; empty once there is a
  // sound or a note.
  QString Hint() const;
  // The hint's colour: the placeholder text's, darkened where needed to
  // read at 4.5:1 against the waveform's background.
  QColor HintColor() const;
  const QString& Readout() const { return m_readout; }
  bool ReadoutIsWarning() const { return m_readoutWarning; }
  // Whether the span is shaded: only a span within the sound (SpanCheck)
  // that Save would take.
  bool SpanShaded() const;
  // The waveform's columns, in the band's coordinates, for the view.
  BandScale Scale() const;
  // The ruler's ticks as drawn.
  std::vector<RulerTick> Ticks() const;
  // Where the ruler, the waveform (framed) and the scroll bar are drawn; the
  // readout line is below them.
  QRect RulerRect() const;
  QRect WaveRect() const;
  QRect ScrollRect() const;
  // The box the time under the pointer is written in, in the ruler.
  QRect PointerRect() const;
  // Where marker which's grip is drawn.
  QRect GripRect(Marker which) const;
  QScrollBar& ScrollBar() { return m_scrollBar; }
  // How many columns the waveform shows: one a device pixel.
  int Columns() const;

 signals:
  // The user moved a marker to ms (within the sound and the other marker).
  void markerMoved(converterapp::Marker which, std::int32_t ms);
  // The view [from, to) (frames) over n columns is finer than the outline:
  // its columns are to be read from the file and handed to SetViewColumns.
  void viewNeedsReading(std::int64_t from, std::int64_t to, int n);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Space between the scroll bar and the readout.
  static constexpr int kReadoutGap = 4;

  QRect ReadoutRect() const;
  // The frames [from, to) the view shows, at the rate of what is drawn.
  std::pair<std::int64_t, std::int64_t> ViewFrames(std::int64_t frames, std::int32_t rate) const;
  void PaintColumns(QPainter& painter, const QRect& exposed, const QRect& inner, const media::Envelope& columns,
                    bool provisional) const;
  void PaintRuler(QPainter& painter) const;
  void UpdateToolTip();
  void MoveMarker(int x);
  // Moves the active marker to ms by a key, keeping it in view.
  void MoveActiveMarker(std::int64_t ms);
  // The view changed: the scroll bar follows, the columns are worked out
  // again, and the file is asked for where the outline is too coarse.
  void ViewChanged();
  void SetView(double fromMs, double spanMs);
  void KeepInView(std::int32_t ms);

  std::int32_t m_lengthMs = 0;
  std::int32_t m_startMs = 0;
  std::int32_t m_endMs = 0;
  bool m_fits = true;
  double m_fromMs = 0;
  double m_spanMs = 0;
  std::optional<media::Envelope> m_envelope;
  std::shared_ptr<const media::Outline> m_outline;
  std::optional<media::Envelope> m_viewColumns;  // of the view, from the outline
  std::optional<media::Envelope> m_readColumns;  // of a view, read from the file
  std::optional<std::int32_t> m_playheadMs;
  std::optional<std::int32_t> m_pointerMs;
  std::optional<int> m_pointerX;  // the column the pointer is over
  Marker m_dragging = Marker::None;
  Marker m_active = Marker::Start;
  int m_grabOffset = 0;  // from the held marker's column to the pointer
  // The span before the last press, for a double click to zoom to.
  std::int32_t m_pressedStartMs = 0;
  std::int32_t m_pressedEndMs = 0;
  QElapsedTimer m_lastPress;
  QString m_note;
  QString m_readout;
  bool m_readoutWarning = false;
  QScrollBar m_scrollBar;
  bool m_syncingScrollBar = false;
  double m_scrollUnitMs = 1;
};

}  // namespace converterapp
