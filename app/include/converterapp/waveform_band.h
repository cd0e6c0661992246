// The waveform band under the dialog's controls: the whole sound's envelope,
// the span shaded between its Start and End markers, the time under the
// pointer, the playhead while Play plays, the readout under it, and a note
// over it (why a file does not load, for one). The band holds no span of its own:
// the dialog tells it the span, and it asks the dialog to move a marker when
// the user drags or clicks (markerMoved, with the time already clamped).
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "converterapp/band_scale.h"
#include "media/envelope.h"

class QPainter;

namespace converterapp {

class WaveformBand final : public QWidget {
  Q_OBJECT

 public:
  explicit WaveformBand(QWidget* parent = nullptr);

  // A sound of lengthMs (0: none), its envelope not yet known. Clears the
  // note, the playhead and the pointer's time.
  void SetSound(std::int32_t lengthMs);
  void SetEnvelope(media::Envelope envelope);
  void SetSpan(std::int32_t startMs, std::int32_t endMs);
  // Where Play has got to; nullopt hides the playhead.
  void SetPlayhead(std::optional<std::int32_t> ms);
  // A note over the waveform (a Mac sound that plays whole; why a file does
  // not load; that the envelope is being read), wrapped over as many lines
  // as it takes. Empty: none.
  void SetNote(const QString& note);
  // The text under the waveform (two lines at most); a warning shows in
  // the error colour.
  void SetReadout(const QString& text, bool warning);

  bool HasEnvelope() const { return m_envelope.has_value(); }
  const media::Envelope* Envelope() const { return m_envelope ? &*m_envelope : nullptr; }
  std::optional<std::int32_t> PointerMs() const { return m_pointerMs; }
  std::optional<std::int32_t> PlayheadMs() const { return m_playheadMs; }
  const QString& Note() const { return m_note; }
  // The note as it is drawn, line by line, within NoteRect.
  QStringList NoteLines() const;
  QRect NoteRect() const;
  // What an empty band says: how to load a sound; empty once there is a
  // sound or a note.
  QString Hint() const;
  const QString& Readout() const { return m_readout; }
  bool ReadoutIsWarning() const { return m_readoutWarning; }
  // Whether the span is shaded: only a span within the sound (SpanCheck).
  bool SpanShaded() const;
  // The waveform's columns, in the band's coordinates.
  BandScale Scale() const;
  // Where the waveform is drawn, framed; the readout line is below it.
  QRect WaveRect() const;
  // How many envelope columns the waveform shows: one a device pixel.
  int Columns() const;

 signals:
  // The user moved a marker to ms (within the sound and the other marker).
  void markerMoved(converterapp::Marker which, std::int32_t ms);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // Space between the waveform's frame and the readout.
  static constexpr int kReadoutGap = 4;

  QRect ReadoutRect() const;
  void PaintEnvelope(QPainter& painter, const QRect& exposed, const QRect& inner) const;
  void UpdateToolTip();
  void MoveMarker(int x);

  std::int32_t m_lengthMs = 0;
  std::int32_t m_startMs = 0;
  std::int32_t m_endMs = 0;
  std::optional<media::Envelope> m_envelope;
  std::optional<std::int32_t> m_playheadMs;
  std::optional<std::int32_t> m_pointerMs;
  Marker m_dragging = Marker::None;
  int m_grabOffset = 0;  // from the held marker's column to the pointer
  QString m_note;
  QString m_readout;
  bool m_readoutWarning = false;
};

}  // namespace converterapp
