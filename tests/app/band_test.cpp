// The waveform band: its arithmetic (pixels and times, the markers' limits),
// the markers driven by recorded mouse events writing the time fields, the
// readout line, and the line that says why a file does not load.
#include <QApplication>
#include <QFileInfo>
#include <QWheelEvent>
#include <QImage>
#include <QSignalSpy>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdint>

#include "app_fixtures.h"
#include "converterapp/band_scale.h"
#include "converterapp/converter_dlg.h"
#include "converterapp/span_readout.h"
#include "converterapp/up_down.h"
#include "timetext/time_text.h"

using namespace converterapp;

Q_DECLARE_METATYPE(converterapp::Marker)

namespace {

QLineEdit& Edit(const CConverterDlg& dlg, int id) { return *qobject_cast<QLineEdit*>(dlg.GetDlgItem(id)); }

// The middle row of the band's waveform, away from the text written over it.
int WaveRow(const WaveformBand& band) { return band.WaveRect().center().y(); }

}  // namespace

class BandTest : public QObject {
  Q_OBJECT

 private:
  apptest::ScratchSettings m_settings;
  QTemporaryDir m_dir;
  QString m_sound;  // 10.5 s

 private slots:
  void initTestCase() {
    QVERIFY(m_settings.IsValid() && m_dir.isValid());
    m_sound = m_dir.filePath(QStringLiteral("tune.wav"));
    QVERIFY(apptest::WriteWave(m_sound, 10500));
  }

  // A band of 101 columns from x = 10 over 10 s: a column is 100 ms.
  void pixelsAndTimes_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("ms");
    QTest::newRow("first column") << 10 << 0;
    QTest::newRow("last column") << 110 << 10000;
    QTest::newRow("middle") << 60 << 5000;
    QTest::newRow("left of the band") << 0 << 0;
    QTest::newRow("right of the band") << 500 << 10000;
  }
  void pixelsAndTimes() {
    QFETCH(int, x);
    QFETCH(int, ms);
    const BandScale scale(10, 101, 10000);
    QCOMPARE(scale.MsAt(x), ms);
    if (x >= 10 && x <= 110) QCOMPARE(scale.XAt(ms), x);
    // Times between columns and outside the sound go to the nearest column.
    QCOMPARE(scale.XAt(249), 12);
    QCOMPARE(scale.XAt(250), 13);
    QCOMPARE(scale.XAt(-5000), 10);
    QCOMPARE(scale.XAt(99999), 110);
    // A one-column band, or no sound, maps everything to its start.
    QCOMPARE(BandScale(10, 1, 10000).MsAt(x), 0);
    QCOMPARE(BandScale(10, 101, 0).XAt(ms), 10);
  }

  void markersStayWithinTheSoundAndEachOther_data() {
    QTest::addColumn<Marker>("which");
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("expected");
    QTest::newRow("start inside") << Marker::Start << 2500 << 1000 << 8000 << 2500;
    QTest::newRow("start below 0") << Marker::Start << -300 << 1000 << 8000 << 0;
    QTest::newRow("start past the end") << Marker::Start << 9000 << 1000 << 8000 << 8000;
    QTest::newRow("end inside") << Marker::End << 7000 << 1000 << 8000 << 7000;
    QTest::newRow("end before the start") << Marker::End << 500 << 1000 << 8000 << 1000;
    QTest::newRow("end past the length") << Marker::End << 12000 << 1000 << 8000 << 10000;
    QTest::newRow("start, end typed past the length") << Marker::Start << 11000 << 0 << 99000 << 10000;
    QTest::newRow("end, start typed negative") << Marker::End << -50 << -7000 << 3000 << 0;
    QTest::newRow("start, span typed inverted") << Marker::Start << 6000 << 9000 << 5000 << 5000;
    // The end is brought to 0 before it bounds the start.
    QTest::newRow("start, end typed negative") << Marker::Start << 500 << 0 << -2000 << 0;
  }
  void markersStayWithinTheSoundAndEachOther() {
    QFETCH(Marker, which);
    QFETCH(int, ms);
    QFETCH(int, start);
    QFETCH(int, end);
    QTEST(ClampMarker(which, ms, start, end, 10000), "expected");
  }

  void whichMarkerAPressTakes_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<Marker>("held");   // within grab of a marker
    QTest::addColumn<Marker>("moved");  // a click away from both
    QTest::newRow("on the start") << 31 << 2000 << 8000 << Marker::Start << Marker::Start;
    QTest::newRow("on the end") << 88 << 2000 << 8000 << Marker::End << Marker::End;
    QTest::newRow("nearer the start") << 45 << 2000 << 8000 << Marker::None << Marker::Start;
    QTest::newRow("nearer the end") << 75 << 2000 << 8000 << Marker::None << Marker::End;
    QTest::newRow("before the start") << 12 << 2000 << 8000 << Marker::None << Marker::Start;
    QTest::newRow("shut at the right edge") << 110 << 10000 << 10000 << Marker::Start << Marker::Start;
    QTest::newRow("shut at the left edge") << 10 << 0 << 0 << Marker::End << Marker::End;
    QTest::newRow("shut, pointer left of it") << 58 << 5000 << 5000 << Marker::Start << Marker::Start;
    QTest::newRow("shut, pointer right of it") << 62 << 5000 << 5000 << Marker::End << Marker::End;
  }
  void whichMarkerAPressTakes() {
    QFETCH(int, x);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(Marker, moved);
    const BandScale scale(10, 101, 10000);
    QTEST(MarkerAt(scale, x, start, end, 4), "held");
    QFETCH(Marker, held);
    if (held == Marker::None) QCOMPARE(MarkerToMove(scale.MsAt(x), start, end), moved);
  }

  // Recorded mouse events on the dialog's band write the time text of the
  // marker into its field, to the millisecond.
  void dragsWriteTheTimeFields_data() {
    QTest::addColumn<Marker>("grabbed");  // the marker pressed on; None: a click at `from`
    QTest::addColumn<double>("from");     // where the press is, as a share of the band's width
    QTest::addColumn<double>("to");       // where the pointer is let go
    QTest::addColumn<QString>("start");   // texts afterwards; "x": the time under the pointer
    QTest::addColumn<QString>("end");
    QTest::newRow("start to a quarter") << Marker::Start << 0.0 << 0.25 << "x" << "00:00:10.500";
    QTest::newRow("end to three quarters") << Marker::End << 1.0 << 0.75 << "00:00:00.000" << "x";
    QTest::newRow("start dragged past the end: held at the end")
        << Marker::Start << 0.0 << 1.5 << "00:00:10.500" << "00:00:10.500";
    QTest::newRow("end dragged left of the band: held at the start")
        << Marker::End << 1.0 << -0.5 << "00:00:00.000" << "00:00:00.000";
    QTest::newRow("a click in the first third moves the start") << Marker::None << 0.3 << 0.3 << "x"
                                                                 << "00:00:10.500";
    QTest::newRow("a click in the last third moves the end") << Marker::None << 0.7 << 0.7 << "00:00:00.000"
                                                              << "x";
  }
  void dragsWriteTheTimeFields() {
    QFETCH(Marker, grabbed);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QString, start);
    QFETCH(QString, end);
    apptest::ShownDialog onScreen;
    QVERIFY(onScreen.Show());
    CConverterDlg& dlg = onScreen.dlg;
    dlg.OpenPath(m_sound);
    WaveformBand& band = dlg.Band();
    const BandScale scale = band.Scale();
    const auto at = [&scale](double share) {
      return scale.Left() + static_cast<int>(share * (scale.Width() - 1));
    };
    const int y = WaveRow(band);
    QTest::mousePress(&band, Qt::LeftButton, {}, QPoint(at(from), y));
    if (grabbed != Marker::None) {
      QTest::mouseMove(&band, QPoint((at(from) + at(to)) / 2, y));
      QTest::mouseMove(&band, QPoint(at(to), y));
      // The time under the pointer is shown while it moves.
      QCOMPARE(band.PointerMs(), std::optional(scale.MsAt(at(to))));
    }
    QTest::mouseRelease(&band, Qt::LeftButton, {}, QPoint(at(to), y));

    const QString under = QString::fromStdString(timetext::FormatTime(scale.MsAt(at(to))));
    QCOMPARE(Edit(dlg, kStartEdit).text(), start == "x" ? under : start);
    QCOMPARE(Edit(dlg, kEndEdit).text(), end == "x" ? under : end);
    // The fields' own handlers took the text: the span and the spins follow.
    QCOMPARE(dlg.StartMs(), timetext::ParseTime(Edit(dlg, kStartEdit).text().toStdString()));
    QCOMPARE(dlg.EndMs(), timetext::ParseTime(Edit(dlg, kEndEdit).text().toStdString()));
    QVERIFY(dlg.StartMs() <= dlg.EndMs());
  }

  // Typed text moves the markers, and the readout follows the span.
  void typedTimesMoveTheMarkersAndTheReadout() {
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OpenPath(m_sound);
    WaveformBand& band = dlg.Band();
    QCOMPARE(band.Readout(), QStringLiteral("Span 00:00:10.500: 231,724 bytes in 4 slices.\n"
                                            "The longest span that fits: 00:48:19.771."));
    QVERIFY(!band.ReadoutIsWarning());
    Edit(dlg, kStartEdit).setText(QStringLiteral("00:00:04"));
    Edit(dlg, kEndEdit).setText(QStringLiteral("00:00:05.5"));
    QCOMPARE(band.Readout(), QStringLiteral("Span 00:00:01.005: 22,290 bytes in 1 slice.\n"
                                            "The longest span that fits: 00:48:19.771."));
    // With the ends faded, the length line says so, and still fits the
    // band's width with the widest figures a span can have.
    auto* fade = qobject_cast<QCheckBox*>(dlg.GetDlgItem(kFadeEndsCheck));
    fade->setChecked(true);
    QCOMPARE(band.Readout(), QStringLiteral("Span 00:00:01.005: 22,290 bytes in 1 slice, faded.\n"
                                            "The longest span that fits: 00:48:19.771."));
    SpanReadout widest;
    widest.spanMs = 2899771;
    widest.fileBytes = 63999999;
    widest.slices = 1000;
    widest.endsFaded = true;
    for (const QString& line : ReadoutText(widest).text.split(QLatin1Char('\n')))
      QVERIFY2(band.fontMetrics().horizontalAdvance(line) <= band.width(), qPrintable(line));
    fade->setChecked(false);
    Edit(dlg, kEndEdit).setText(QStringLiteral("00:00:03"));
    QVERIFY(band.ReadoutIsWarning());
    QCOMPARE(band.Readout(),
             QStringLiteral("The selection is inverted: Start 00:00:04.000 comes after End 00:00:03.000."));
    Edit(dlg, kEndEdit).setText(QStringLiteral("00:00:09"));
    QVERIFY(!band.ReadoutIsWarning());
  }

  // A span that is not a span of the sound is left unshaded, and the readout
  // says what is wrong with it in place of a size: Save's own refusals in
  // Save's words, then a start before the sound or an end past it.
  void badSpansAreNotShaded_data() {
    QTest::addColumn<QString>("start");  // typed in this order
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("reason");  // empty: a span, shaded, with its size
    QTest::newRow("within the sound") << "00:00:02" << "00:00:08" << "";
    QTest::newRow("inverted") << "00:00:06" << "00:00:03"
                              << "The selection is inverted: Start 00:00:06.000 comes after End 00:00:03.000.";
    QTest::newRow("empty") << "00:00:04" << "00:00:04"
                           << "The selection is empty: Start and End are both 00:00:04.000.";
    QTest::newRow("one millisecond") << "00:00:04" << "00:00:04.001"
                                     << "The selection is empty: Start 00:00:04.000 and End 00:00:04.001 are "
                                        "less than 1/600 s apart, the step in which times are taken.";
    QTest::newRow("start far past the end") << "99:00:00" << "00:00:05"
                                            << "The selection starts at or after the end of the sound: Start is "
                                               "99:00:00.000, the sound ends at 00:00:10.500.";
    QTest::newRow("start exactly at the end") << "00:00:10.500" << "00:00:11"
                                              << "The selection starts at or after the end of the sound: Start is "
                                                 "00:00:10.500, the sound ends at 00:00:10.500.";
    QTest::newRow("negative start") << "-1.500" << "00:00:10.500"
                                    << "The selection starts before the beginning of the sound: Start is "
                                       "00:00:00.-500.";
    QTest::newRow("end past the sound") << "00:00:00" << "00:00:12"
                                        << "The selection ends after the end of the sound: End is 00:00:12.000, "
                                           "the sound ends at 00:00:10.500.";
  }
  void badSpansAreNotShaded() {
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, reason);
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OpenPath(m_sound);
    Edit(dlg, kStartEdit).setText(start);
    Edit(dlg, kEndEdit).setText(end);
    WaveformBand& band = dlg.Band();
    QCOMPARE(band.SpanShaded(), reason.isEmpty());
    QCOMPARE(band.ReadoutIsWarning(), !reason.isEmpty());
    if (reason.isEmpty()) {
      QVERIFY2(band.Readout().startsWith(QStringLiteral("Span 00:00:06.000: ")), qPrintable(band.Readout()));
    } else {
      QCOMPARE(band.Readout(), reason);
    }
    // Painted so: the band's middle column, near the bottom of the waveform
    // where neither text nor the sound's ramp reaches, takes the shade only
    // under a span.
    const QRect inner = band.WaveRect().adjusted(1, 1, -1, -1);
    const QImage image = band.grab().toImage();
    const QColor under = image.pixelColor(inner.center().x(), inner.bottom() - 2);
    QCOMPARE(under != band.palette().color(QPalette::Base), reason.isEmpty());
  }

  // A marker's grip, on the span's side at the top of its line, takes hold
  // of the marker anywhere across its width, and the marker then keeps its
  // distance from the pointer; at either end of the sound too.
  void aMarkerIsHeldByItsGrip_data() {
    QTest::addColumn<Marker>("which");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("toMs");  // where the marker's line is dragged
    QTest::newRow("start, mid-sound") << Marker::Start << "00:00:03" << "00:00:08" << 5000;
    QTest::newRow("end, mid-sound") << Marker::End << "00:00:03" << "00:00:08" << 6000;
    QTest::newRow("start at the beginning") << Marker::Start << "00:00:00" << "00:00:08" << 2000;
    QTest::newRow("end at the end") << Marker::End << "00:00:03" << "00:00:10.500" << 9000;
  }
  void aMarkerIsHeldByItsGrip() {
    QFETCH(Marker, which);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, toMs);
    apptest::ShownDialog onScreen;
    QVERIFY(onScreen.Show());
    CConverterDlg& dlg = onScreen.dlg;
    dlg.OpenPath(m_sound);
    Edit(dlg, kStartEdit).setText(start);
    Edit(dlg, kEndEdit).setText(end);
    WaveformBand& band = dlg.Band();
    // The waveform's columns lie inside the rectangle's one-pixel frame: the
    // first stands for 0, the last for the whole 10.5 s, the others in
    // proportion, rounded to the nearest (halves away from 0).
    const std::int64_t lengthMs = 10500;
    const int left = band.WaveRect().left() + 1;
    const std::int64_t steps = band.WaveRect().width() - 3;  // columns - 1
    QVERIFY(steps > 100);
    const auto msAt = [&](int x) {
      return static_cast<std::int32_t>((std::int64_t{x - left} * lengthMs + steps / 2) / steps);
    };
    const auto xAt = [&](std::int64_t ms) { return left + static_cast<int>((ms * steps + lengthMs / 2) / lengthMs); };
    const QLineEdit& moved = Edit(dlg, which == Marker::Start ? kStartEdit : kEndEdit);
    const QLineEdit& other = Edit(dlg, which == Marker::Start ? kEndEdit : kStartEdit);
    const QString otherText = other.text();
    const int line = xAt(which == Marker::Start ? dlg.StartMs() : dlg.EndMs());
    const int inward = which == Marker::Start ? 1 : -1;
    const int y = band.WaveRect().top() + 3;  // the grip's row
    // The grip's far edge: six pixels into the span from the line.
    const int grip = line + 6 * inward;
    const int to = xAt(toMs);
    const int halfway = grip + (to - line) / 2;
    QTest::mousePress(&band, Qt::LeftButton, {}, QPoint(grip, y));
    QTest::mouseMove(&band, QPoint(halfway, y));
    // The time under the pointer is that of the column it is over.
    QVERIFY(band.PointerMs());
    QCOMPARE(*band.PointerMs(), msAt(halfway));
    QTest::mouseRelease(&band, Qt::LeftButton, {}, QPoint(grip + (to - line), y));
    QCOMPARE(moved.text(), QString::fromStdString(timetext::FormatTime(msAt(to))));
    QCOMPARE(other.text(), otherText);
  }

  // With a negative End typed, a Start dragged on the band stays in the sound.
  void aStartDraggedWithANegativeEndStaysInTheSound() {
    apptest::ShownDialog onScreen;
    QVERIFY(onScreen.Show());
    CConverterDlg& dlg = onScreen.dlg;
    dlg.OpenPath(m_sound);
    Edit(dlg, kStartEdit).setText(QStringLiteral("00:00:03"));
    Edit(dlg, kEndEdit).setText(QStringLiteral("-2"));
    WaveformBand& band = dlg.Band();
    const BandScale scale = band.Scale();
    const int y = WaveRow(band);
    QTest::mousePress(&band, Qt::LeftButton, {}, QPoint(scale.XAt(3000), y));
    QTest::mouseMove(&band, QPoint(scale.Left() + scale.Width() / 2, y));
    QTest::mouseRelease(&band, Qt::LeftButton, {}, QPoint(scale.Left() + scale.Width() / 2, y));
    QCOMPARE(Edit(dlg, kStartEdit).text(), QStringLiteral("00:00:00.000"));
    QCOMPARE(dlg.StartMs(), 0);
  }

  void theLongestSpan() {
    QCOMPARE(LongestSpanMs(), 2899771);
    QCOMPARE(GroupedNumber(63940000), QStringLiteral("63,940,000"));
    QCOMPARE(GroupedNumber(999), QStringLiteral("999"));
    media::SoundFacts facts{2900000, 11025, 31972500, false, false};
    const SpanReadout longest = ReadSpan(facts, 0, 2899771, "Long.prc");
    QVERIFY(!longest.tooLong);
    QCOMPARE(longest.slices, std::uint64_t{1000});
    const SpanReadout over = ReadSpan(facts, 0, 2899772, "Long.prc");
    QVERIFY(over.tooLong);
    QCOMPARE(ReadoutText(over).text, QStringLiteral("Span 00:48:19.772 is too long for a sound database.\n"
                            "The longest span that fits: 00:48:19.771."));
    QVERIFY(ReadoutText(over).warning);
  }

  // When a chosen or dropped file does not load, the band says why in one
  // line, the reason the command line gives.
  void whyAFileDoesNotLoad_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // empty: the file is not there
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("not a sound") << "notes.txt" << QByteArray("not a sound\n")
                                 << "The file is not a sound or movie file that can be opened" << true;
    // A 1 x 1 PNG.
    QTest::newRow("still image") << "dot.png"
                                 << QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQV"
                                                           "R42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
                                 << "Still images are not converted." << true;
    // Two frames of a 2 x 2 picture and no sound.
    QTest::newRow("no sound track") << "clip.y4m"
                                    << QByteArray("YUV4MPEG2 W2 H2 F1:1 Ip A1:1 C420jpeg\nFRAME\n") +
                                           QByteArray(6, '\x80') + QByteArray("FRAME\n") + QByteArray(6, '\x80')
                                    << "The file has no sound track" << true;
    QTest::newRow("missing") << "gone.wav" << QByteArray() << "gone.wav: the file does not exist" << false;
    // It loads, but one frame at 44100 Hz is a quarter of a sample at 11025 Hz.
    const QString blip = m_dir.filePath(QStringLiteral("blip-source.wav"));
    QFile blipFile(blip);
    QVERIFY(apptest::WriteWaveFrames(blip, 1, 44100) && blipFile.open(QIODevice::ReadOnly));
    QTest::newRow("too short for a sample")
        << "blip.wav" << blipFile.readAll()
        << "The sound is too short to save: 1 frame at 44100 Hz makes no sample at 11025 Hz." << true;
    const QString tick = m_dir.filePath(QStringLiteral("tick-source.wav"));
    QFile tickFile(tick);
    QVERIFY(apptest::WriteWaveFrames(tick, 40, 44100) && tickFile.open(QIODevice::ReadOnly));
    QTest::newRow("under a millisecond")
        << "tick.wav" << tickFile.readAll()
        << "The sound is too short to choose a span of: 40 frames at 44100 Hz last under a millisecond." << true;
  }
  void whyAFileDoesNotLoad() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, note);
    QFETCH(bool, loaded);
    const QString path = m_dir.filePath(name);
    if (!bytes.isEmpty()) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OnDropFiles({path});
    QCOMPARE(dlg.FileLoaded(), loaded);
    QVERIFY2(dlg.Band().Note().startsWith(note), qPrintable(dlg.Band().Note()));
    QVERIFY(!dlg.Band().Note().contains(QLatin1Char('\n')));
    QVERIFY(dlg.Band().Hint().isEmpty());
    QVERIFY(questions.messages.empty());
  }

  // A note is wrapped over the band's lines and drawn whole, and the band's
  // and the name field's tooltips hold the full texts.
  void notesAreShownWhole_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("ending");  // how the note ends
    QTest::newRow("not a sound: FFmpeg's reason") << "notes.txt"
                                                  << ": Invalid data found when processing input";
    QTest::newRow("classic Mac sound") << QStringLiteral(QUAVETTE_SOURCE_DIR "/fuzz/corpus/macsound/seed-standard")
                                       << ": Play plays it whole, Save keeps the span.";
  }
  void notesAreShownWhole() {
    QFETCH(QString, file);
    QFETCH(QString, ending);
    QString path = file;
    if (!QFileInfo(file).isAbsolute()) {
      path = m_dir.filePath(file);
      QFile text(path);
      QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a sound\n") > 0);
    }
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OpenPath(path);
    WaveformBand& band = dlg.Band();
    QTRY_VERIFY2_WITH_TIMEOUT(band.Note().endsWith(ending), qPrintable(band.Note()), 20000);

    band.resize(band.fontMetrics().horizontalAdvance(band.Note()) * 2 / 3, band.height());
    const QStringList lines = band.NoteLines();
    QVERIFY2(lines.size() > 1, "the band is narrower than the note");
    QCOMPARE(lines.join(QLatin1Char(' ')), band.Note());
    QVERIFY(lines.size() * band.fontMetrics().lineSpacing() <= band.NoteRect().height());
    QVERIFY(band.WaveRect().contains(band.NoteRect()));
    for (const QString& line : lines) QVERIFY(band.fontMetrics().horizontalAdvance(line) <= band.NoteRect().width());
    QVERIFY(band.toolTip().contains(band.Note()));
    QCOMPARE(Edit(dlg, kNameEdit).toolTip(), QFileInfo(path).fileName());
  }

  // An empty band says how to load a sound, and until one is loaded neither
  // the spins' arrows nor the band change anything.
  void anEmptyBandDoesNothing() {
    apptest::ShownDialog onScreen;
    QVERIFY(onScreen.Show());
    CConverterDlg& dlg = onScreen.dlg;
    apptest::FakeQuestions& questions = onScreen.questions;
    WaveformBand& band = dlg.Band();
    QCOMPARE(band.Hint(), QStringLiteral("Drop a sound or music file here, or choose one above"));
    QSignalSpy moved(&band, &WaveformBand::markerMoved);

    for (const int id : {kStartSpin, kEndSpin}) {
      auto& spin = *qobject_cast<UpDown*>(dlg.GetDlgItem(id));
      QVERIFY(spin.isEnabled());
      for (QToolButton* arrow : spin.findChildren<QToolButton*>()) {
        QVERIFY(!arrow->isEnabled());
        QTest::mouseClick(arrow, Qt::LeftButton);
      }
      spin.Step(+1);
      spin.Step(-1);
    }
    QVERIFY(dlg.OnStartSpinDelta({0, 1}));
    QVERIFY(dlg.OnEndSpinDelta({0, -1}));
    QTest::mouseClick(&band, Qt::LeftButton, {}, band.WaveRect().center());
    QTest::mousePress(&band, Qt::LeftButton, {}, band.WaveRect().center());
    QTest::mouseMove(&band, band.WaveRect().topLeft() + QPoint(5, 5));
    QTest::mouseRelease(&band, Qt::LeftButton, {}, band.WaveRect().topLeft() + QPoint(5, 5));

    QCOMPARE(Edit(dlg, kStartEdit).text(), QString());
    QCOMPARE(Edit(dlg, kEndEdit).text(), QString());
    QCOMPARE(dlg.StartMs(), 0);
    QCOMPARE(dlg.EndMs(), 0);
    QCOMPARE(moved.count(), 0);
    QVERIFY(!band.PointerMs());
    QVERIFY(questions.messages.empty());

    // A sound wakes them.
    dlg.OpenPath(m_sound);
    QCOMPARE(band.Hint(), QString());
    for (const int id : {kStartSpin, kEndSpin}) {
      for (QToolButton* arrow : dlg.GetDlgItem(id)->findChildren<QToolButton*>()) QVERIFY(arrow->isEnabled());
    }
    auto& endSpin = *qobject_cast<UpDown*>(dlg.GetDlgItem(kEndSpin));
    QTest::mouseClick(endSpin.findChildren<QToolButton*>().constLast(), Qt::LeftButton);
    QCOMPARE(Edit(dlg, kEndEdit).text(), QStringLiteral("00:00:09.500"));
  }

  // The envelope comes from a thread of its own; the band takes drags
  // meanwhile. Music draws from its rendering; a classic Mac sound, whose
  // Play ignores the span, says so.
  void theEnvelopeOfEachKindOfSound_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("note");
    QTest::newRow("sound") << m_sound << "";
    QTest::newRow("music") << QStringLiteral(QUAVETTE_SOURCE_DIR "/fuzz/corpus/midi/seed-format0.mid") << "";
    QTest::newRow("classic Mac sound") << QStringLiteral(QUAVETTE_SOURCE_DIR "/fuzz/corpus/macsound/seed-standard")
                                       << "A classic Mac sound: Play plays it whole, Save keeps the span.";
  }
  void theEnvelopeOfEachKindOfSound() {
    QFETCH(QString, file);
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OpenPath(file);
    QVERIFY2(dlg.LengthMs() > 0, qPrintable(file));
    WaveformBand& band = dlg.Band();
    QTRY_VERIFY_WITH_TIMEOUT(band.HasEnvelope(), 20000);
    QTEST(band.Note(), "note");
    QCOMPARE(band.Envelope()->low.size(), static_cast<std::size_t>(band.Columns()));
    float loudest = 0;
    for (std::size_t c = 0; c < band.Envelope()->high.size(); ++c)
      loudest = std::max({loudest, band.Envelope()->high[c], -band.Envelope()->low[c]});
    QVERIFY2(loudest > 0.01f, "the envelope shows sound");
    // What is drawn is the envelope: the middle row of the waveform is
    // painted in the text colour somewhere.
    const QImage image = band.grab().toImage();
    bool drawn = false;
    for (int x = 0; x < image.width() && !drawn; ++x)
      drawn = image.pixelColor(x, WaveRow(band)) == band.palette().color(QPalette::Text);
    QVERIFY(drawn);
  }

  // A sketch is drawn lighter than the text colour and marked, until the
  // envelope read from every sample replaces it.
  void aSketchIsDrawnAsProvisional() {
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OpenPath(m_sound);
    WaveformBand& band = dlg.Band();
    QTRY_VERIFY(band.HasEnvelope());
    const media::Envelope whole = *band.Envelope();
    const QColor text = band.palette().color(QPalette::Text);
    const int row = WaveRow(band);
    const int clear = band.WaveRect().bottom() - 3;  // below the sound's ramp
    const QImage drawn = band.grab().toImage();

    media::Envelope sketch = whole;
    sketch.sketched = true;
    band.SetEnvelope(sketch);
    const QImage sketched = band.grab().toImage();
    // Where the whole envelope is inked in the text colour, the sketch is
    // inked too, but lighter.
    int inked = 0;
    for (int x = 0; x < drawn.width(); ++x) {
      if (drawn.pixelColor(x, row) != text) continue;
      ++inked;
      QVERIFY(sketched.pixelColor(x, row) != text);
      QVERIFY(sketched.pixelColor(x, row).lightness() < sketched.pixelColor(x, clear).lightness());
    }
    QVERIFY(inked > 0);

    band.SetEnvelope(whole);
    QCOMPARE(band.grab().toImage(), drawn);
  }

  // The ruler's labels at any zoom and width: inside the band, in order, a
  // gap apart, and each reading the time of its tick.
  void rulerLabelsNeverOverlapOrAreCut_data() {
    QTest::addColumn<int>("lengthMs");
    QTest::addColumn<double>("fromMs");
    QTest::addColumn<double>("spanMs");
    QTest::addColumn<int>("width");
    QTest::newRow("4-minute song, whole, narrow") << 240000 << 0.0 << 240000.0 << 360;
    QTest::newRow("4-minute song, a beat") << 240000 << 61234.5 << 480.0 << 360;
    QTest::newRow("one hour, whole") << 3600000 << 0.0 << 3600000.0 << 360;
    QTest::newRow("one hour, wide") << 3600000 << 0.0 << 3600000.0 << 1900;
    QTest::newRow("one hour, deepest") << 3600000 << 1799999.3 << 32.6 << 360;
    QTest::newRow("10 s, very wide") << 10000 << 0.0 << 10000.0 << 4000;
    QTest::newRow("the longest time, whole") << 2147483647 << 0.0 << 2147483647.0 << 200;
    QTest::newRow("the longest time, deep") << 2147483647 << 2147483000.0 << 40.0 << 300;
  }
  void rulerLabelsNeverOverlapOrAreCut() {
    QFETCH(int, lengthMs);
    QFETCH(double, fromMs);
    QFETCH(double, spanMs);
    QFETCH(int, width);
    const QFontMetrics metrics(QApplication::font());
    const BandScale scale(5, width, lengthMs, fromMs, spanMs);
    const auto measure = [&metrics](std::string_view text) {
      return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
    const std::vector<RulerTick> ticks = RulerTicks(scale, measure, 12);
    int labels = 0;
    int lastRight = -1000000;
    std::int64_t lastMs = -1;
    for (const RulerTick& tick : ticks) {
      QVERIFY(tick.ms > lastMs);
      lastMs = tick.ms;
      QVERIFY(tick.x >= scale.Left() - 0.5 && tick.x <= scale.Left() + scale.Width() - 0.5);
      if (tick.label.empty()) continue;
      ++labels;
      QCOMPARE(tick.labelWidth, measure(tick.label));
      QVERIFY(tick.labelLeft >= scale.Left() && tick.labelLeft + tick.labelWidth <= scale.Left() + scale.Width());
      QVERIFY2(tick.labelLeft >= lastRight + 12, tick.label.c_str());
      lastRight = tick.labelLeft + tick.labelWidth;
      // The label reads its tick's time: h:mm:ss or m:ss, then .mmm.
      const QStringList parts = QString::fromStdString(tick.label).split(QLatin1Char(':'));
      std::int64_t ms = 0;
      for (const QString& part : parts) ms = ms * 60 + static_cast<std::int64_t>(part.section('.', 0, 0).toLongLong());
      ms *= 1000;
      if (parts.last().contains('.')) ms += parts.last().section('.', 1).toLongLong();
      QCOMPARE(ms, tick.ms - (tick.label.find('.') == std::string::npos ? tick.ms % 1000 : 0));
    }
    QVERIFY2(labels >= 2, "a ruler says where it is");
  }

  // Zoom and scroll change what the band shows, never the span; the time
  // under the pointer stays under it as the wheel zooms, and the deepest
  // zoom shows a column a sample at 11025 Hz, where a drag lands to the
  // millisecond.
  void zoomAndScrollKeepTheSpan() {
    apptest::ShownDialog onScreen;
    QVERIFY(onScreen.Show());
    CConverterDlg& dlg = onScreen.dlg;
    dlg.OpenPath(m_sound);
    WaveformBand& band = dlg.Band();
    Edit(dlg, kStartEdit).setText(QStringLiteral("00:00:02.000"));
    Edit(dlg, kEndEdit).setText(QStringLiteral("00:00:08.000"));
    QVERIFY(!band.Zoomed());
    QVERIFY(!band.ScrollBar().isEnabled());

    const int y = WaveRow(band);
    const int x = band.Scale().Left() + band.Scale().Width() / 3;
    const std::int32_t under = band.Scale().MsAt(x);
    QWheelEvent zoomIn(QPointF(x, y), band.mapToGlobal(QPointF(x, y)), {}, QPoint(0, 240), Qt::NoButton,
                       Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&band, &zoomIn);
    QVERIFY(band.Zoomed());
    QCOMPARE(band.ViewSpanMs(), 10500 / 2.0);
    QVERIFY(std::abs(band.Scale().MsAt(x) - under) <= 1);
    // The time under the pointer follows the view when the pointer stays.
    QTest::mouseMove(&band, QPoint(x, y));
    band.ZoomBy(2, 100);
    QCOMPARE(band.PointerMs(), std::optional(band.Scale().MsAt(x)));
    band.ZoomBy(0.5, 100);
    QVERIFY(band.ScrollBar().isEnabled());

    // The wheel and the scroll bar scroll.
    const double from = band.ViewFromMs();
    QWheelEvent back(QPointF(x, y), band.mapToGlobal(QPointF(x, y)), {}, QPoint(0, 120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&band, &back);
    QVERIFY(band.ViewFromMs() < from);
    band.ScrollBar().setValue(band.ScrollBar().maximum());
    QCOMPARE(band.ViewFromMs() + band.ViewSpanMs(), 10500.0);
    QCOMPARE(dlg.StartMs(), 2000);
    QCOMPARE(dlg.EndMs(), 8000);

    // While Play plays, a zoomed view follows the playhead out of it.
    band.ScrollTo(0);
    QVERIFY(band.ViewSpanMs() < 10000);
    band.SetPlayhead(10000);
    QVERIFY(band.ViewFromMs() > 0 && band.ViewFromMs() <= 10000 && 10000 <= band.ViewFromMs() + band.ViewSpanMs());
    band.SetPlayhead(std::nullopt);

    // Double-clicking in the span shows the span, and leaves it as it was.
    band.ShowWhole();
    const int inside = band.Scale().XAt(5000);
    // A double click comes after the press and release of its first click.
    QTest::mouseClick(&band, Qt::LeftButton, {}, QPoint(inside, y));
    QTest::mouseDClick(&band, Qt::LeftButton, {}, QPoint(inside, y));
    QCOMPARE(dlg.StartMs(), 2000);
    QCOMPARE(dlg.EndMs(), 8000);
    QCOMPARE(band.ViewFromMs(), 2000.0);
    QCOMPARE(band.ViewSpanMs(), 6000.0);

    // The deepest zoom: a column a sample at 11025 Hz.
    for (int i = 0; i < 20; ++i) band.ZoomBy(2, 7777);
    const double perColumn = band.Scale().MsPerColumn() * band.devicePixelRatioF();
    QVERIFY2(std::abs(perColumn - 1000.0 / 11025) < 1e-9, qPrintable(QString::number(perColumn)));
    const int endAt = band.Scale().XAt(dlg.EndMs());
    if (endAt < band.Scale().Left() || endAt >= band.Scale().Left() + band.Scale().Width()) band.ScrollTo(7990);
    const int grip = band.Scale().XAt(8000);
    const int target = band.Scale().XAt(7995) + 3;
    QTest::mousePress(&band, Qt::LeftButton, {}, QPoint(grip - 1, y));
    QTest::mouseMove(&band, QPoint(target - 1, y));
    QTest::mouseRelease(&band, Qt::LeftButton, {}, QPoint(target - 1, y));
    QCOMPARE(dlg.EndMs(), band.Scale().MsAt(target));
    QCOMPARE(Edit(dlg, kEndEdit).text(), QString::fromStdString(timetext::FormatTime(dlg.EndMs())));
    QVERIFY(dlg.EndMs() >= 7995 && dlg.EndMs() <= 7996);
  }

  // Keys move the marker that [ and ] (or a click) choose, and the fields
  // follow as they do for a drag.
  void keysMoveTheActiveMarker_data() {
    QTest::addColumn<int>("choose");  // Qt::Key_BracketLeft or Right, or 0
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("start");  // -1: one column's worth from 2000
    QTest::addColumn<int>("end");
    QTest::newRow("right: a column") << 0 << int(Qt::Key_Right) << 0 << -1 << 8000;
    QTest::newRow("shift right: a second") << int(Qt::Key_BracketLeft) << int(Qt::Key_Right)
                                           << int(Qt::ShiftModifier) << 3000 << 8000;
    QTest::newRow("ctrl left: a millisecond") << int(Qt::Key_BracketRight) << int(Qt::Key_Left)
                                              << int(Qt::ControlModifier) << 2000 << 7999;
    QTest::newRow("home") << int(Qt::Key_BracketLeft) << int(Qt::Key_Home) << 0 << 0 << 8000;
    QTest::newRow("end") << int(Qt::Key_BracketRight) << int(Qt::Key_End) << 0 << 2000 << 10500;
    QTest::newRow("the start never passes the end") << int(Qt::Key_BracketLeft) << int(Qt::Key_End) << 0 << 8000
                                                    << 8000;
  }
  void keysMoveTheActiveMarker() {
    QFETCH(int, choose);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, start);
    QFETCH(int, end);
    apptest::ShownDialog onScreen;
    QVERIFY(onScreen.Show());
    CConverterDlg& dlg = onScreen.dlg;
    dlg.OpenPath(m_sound);
    WaveformBand& band = dlg.Band();
    Edit(dlg, kStartEdit).setText(QStringLiteral("00:00:02.000"));
    Edit(dlg, kEndEdit).setText(QStringLiteral("00:00:08.000"));
    // Tab reaches the band after Save.
    dlg.GetDlgItem(kSaveButton)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), &band);
    if (choose != 0) QTest::keyClick(&band, static_cast<Qt::Key>(choose));
    QTest::keyClick(&band, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
    if (start < 0) {
      start = band.Scale().MsAt(band.Scale().XAt(2000) + 1);
      QVERIFY(start > 2000 && start - 2000 <= band.Scale().MsPerColumn() * 1.5);
    }
    QCOMPARE(dlg.StartMs(), start);
    QCOMPARE(dlg.EndMs(), end);
    QCOMPARE(Edit(dlg, kStartEdit).text(), QString::fromStdString(timetext::FormatTime(start)));
    QCOMPARE(Edit(dlg, kEndEdit).text(), QString::fromStdString(timetext::FormatTime(end)));
    // The zoom keys keep the span and the marker in view.
    QTest::keyClick(&band, Qt::Key_Plus);
    QTest::keyClick(&band, Qt::Key_Plus);
    QCOMPARE(band.ViewSpanMs(), 10500 / 4.0);
    const std::int32_t active = band.ActiveMarker() == Marker::End ? end : start;
    QVERIFY(active >= band.ViewFromMs() && active <= band.ViewFromMs() + band.ViewSpanMs());
    QTest::keyClick(&band, Qt::Key_0);
    QVERIFY(!band.Zoomed());
    QCOMPARE(dlg.StartMs(), start);
  }

  // At every zoom each column shows the lowest and highest sample of its
  // frames; deeper than the outline keeps, the view is read from the file.
  void columnsAreTheSamplesLowestAndHighestAtEveryZoom() {
    // 50 s at 44.1 kHz: more frames than the outline keeps one by one.
    const QString path = m_dir.filePath(QStringLiteral("fifty.wav"));
    QVERIFY(apptest::WriteWaveFrames(path, 2205000, 44100));
    apptest::ShownDialog onScreen;
    QVERIFY(onScreen.Show());
    CConverterDlg& dlg = onScreen.dlg;
    dlg.OpenPath(path);
    WaveformBand& band = dlg.Band();
    QTRY_VERIFY_WITH_TIMEOUT(band.Outline() != nullptr, 20000);
    QVERIFY(band.Outline()->Grain() > 1);
    for (const double span : {50000.0, 3000.0, 400.0, 0.0}) {
      band.ShowWhole();
      band.ZoomBy(50000.0 / std::max(span, 1e-3), 12345.6);
      QTRY_VERIFY_WITH_TIMEOUT(!band.ShownColumns().sketched, 10000);
      const media::Envelope shown = band.ShownColumns();
      QCOMPARE(static_cast<int>(shown.low.size()), band.Columns());
      const auto n = static_cast<std::int64_t>(shown.low.size());
      // A column's edges lie within a run of the outline of the true ones.
      const std::int64_t slack = shown.frames / n >= 16 * band.Outline()->Grain() ? band.Outline()->Grain() : 0;
      for (std::int64_t c = 0; c < n; ++c) {
        const std::int64_t a = shown.first + (c * shown.frames + n - 1) / n;
        const std::int64_t e = shown.first + ((c + 1) * shown.frames + n - 1) / n;
        if (a == e) continue;
        float innerLow = 2, innerHigh = -2, outerLow = 2, outerHigh = -2;
        const std::int64_t last = std::min<std::int64_t>(e + slack, 2205000);
        for (std::int64_t f = std::max<std::int64_t>(a - slack, 0); f < last; ++f) {
          const float v = apptest::WaveSample(static_cast<std::uint32_t>(f)) / 32768.0f;
          outerLow = std::min(outerLow, v);
          outerHigh = std::max(outerHigh, v);
          if (f >= a + slack && f < e - slack) {
            innerLow = std::min(innerLow, v);
            innerHigh = std::max(innerHigh, v);
          }
        }
        const float low = shown.low[static_cast<std::size_t>(c)];
        const float high = shown.high[static_cast<std::size_t>(c)];
        QVERIFY2(outerLow <= low && low <= innerLow && innerHigh <= high && high <= outerHigh,
                 qPrintable(QStringLiteral("span %1 column %2").arg(span).arg(c)));
      }
    }
  }

  // What a trial of the band found: a note or the pointer's time covering a
  // grip, a span too long for a database shaded, a hint too faint to read.
  void textNeverCoversTheMarkersAndOnlyWhatSaveTakesIsShaded() {
    // 49 minutes at 1000 Hz: longer than a database holds.
    const QString longPath = m_dir.filePath(QStringLiteral("long.wav"));
    QVERIFY(apptest::WriteWaveFrames(longPath, 49 * 60 * 1000, 1000));
    apptest::ShownDialog onScreen;
    QVERIFY(onScreen.Show());
    CConverterDlg& dlg = onScreen.dlg;
    WaveformBand& band = dlg.Band();
    const auto luminance = [](const QColor& c) {
      const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
      return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double hint = luminance(band.HintColor());
    const double base = luminance(band.palette().color(QPalette::Base));
    QVERIFY((std::max(hint, base) + 0.05) / (std::min(hint, base) + 0.05) >= 4.5);

    dlg.OpenPath(longPath);
    QVERIFY(band.ReadoutIsWarning());
    QVERIFY(!band.SpanShaded());
    Edit(dlg, kEndEdit).setText(QStringLiteral("00:10:00.000"));
    QVERIFY(band.SpanShaded());

    // Markers anywhere, a note, and the pointer over each grip in turn.
    band.SetNote(QStringLiteral("A long note that takes the whole width of the band and wraps over more than one "
                                "line of it, as the reason a file does not load can."));
    Edit(dlg, kStartEdit).setText(QStringLiteral("00:00:05.000"));
    const QRect note = band.NoteRect();
    const int y = WaveRow(band);
    for (const Marker which : {Marker::Start, Marker::End}) {
      const QRect grip = band.GripRect(which);
      QVERIFY(!note.intersects(grip));
      QTest::mouseMove(&band, QPoint(grip.center().x(), y));
      QVERIFY(band.PointerMs());
      const QRect pointer = band.PointerRect();
      QVERIFY(!pointer.isEmpty());
      QVERIFY(!pointer.intersects(band.GripRect(Marker::Start)) && !pointer.intersects(band.GripRect(Marker::End)));
      QVERIFY(band.RulerRect().contains(pointer));
    }
    // The note is not narrowed for the pointer's time: its lines use the
    // width of the note's room whether the pointer is there or not.
    const QStringList with = band.NoteLines();
    QTest::mouseMove(&dlg, QPoint(1, 1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&band, &leave);
    QVERIFY(!band.PointerMs());
    QCOMPARE(band.NoteLines(), with);
    const int pointerWidth = band.fontMetrics().horizontalAdvance(QStringLiteral("000:00:00.000"));
    QVERIFY(band.fontMetrics().horizontalAdvance(with.first()) > note.width() - 2 * pointerWidth);
    // The playhead is drawn over the note's backing.
    band.SetPlayhead(60000);
    const QImage image = band.grab().toImage();
    const int x = static_cast<int>(std::lround(band.Scale().XAtExact(60000)));
    QCOMPARE(image.pixelColor(x, note.top() + 2), band.palette().color(QPalette::Link));
  }

  // Music cannot seek: a deep view of it would be rendered from its start,
  // and a new load would wait for that. Its deep views keep the outline's
  // columns, and nothing is read for them.
  void musicIsNotReadForADeepView() {
    // One note, then 110 s of nothing: more frames than the outline keeps
    // one by one at 22050 Hz.
    const auto vlq = [](std::uint32_t value) {
      QByteArray bytes(1, static_cast<char>(value & 0x7F));
      for (value >>= 7; value != 0; value >>= 7) bytes.prepend(static_cast<char>(0x80 | (value & 0x7F)));
      return bytes;
    };
    QByteArray track = vlq(0) + QByteArray("\x90\x3C\x64", 3) + vlq(480 * 220) + QByteArray("\x80\x3C\x40", 3) +
                       vlq(0) + QByteArray("\xFF\x2F\x00", 3);
    QByteArray midi("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0MTrk", 18);
    for (const int shift : {24, 16, 8, 0}) midi.append(static_cast<char>((track.size() >> shift) & 0xFF));
    midi += track;
    const QString path = m_dir.filePath(QStringLiteral("long-rest.mid"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(midi) == midi.size());
    file.close();
    apptest::ShownDialog onScreen;
    QVERIFY(onScreen.Show());
    CConverterDlg& dlg = onScreen.dlg;
    dlg.OpenPath(path);
    QVERIFY2(dlg.LengthMs() > 100000, qPrintable(QString::number(dlg.LengthMs())));
    WaveformBand& band = dlg.Band();
    QTRY_VERIFY_WITH_TIMEOUT(band.Outline() != nullptr, 60000);
    QVERIFY(band.Outline()->Grain() > 1);
    band.ZoomBy(1e9, 500);
    QVERIFY(band.ShownColumns().sketched);
    QTest::qWait(200);
    QVERIFY(!dlg.ViewReadPending());
    QVERIFY(band.ShownColumns().sketched);
  }

  void aNewLoadStopsTheEnvelopeOfTheLast() {
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OpenPath(m_sound);
    dlg.OpenPath(m_dir.filePath(QStringLiteral("tune.wav")));
    QTRY_VERIFY(dlg.Band().HasEnvelope());
    QVERIFY(!dlg.EnvelopeRunning());
  }
};

QTEST_MAIN(BandTest)
#include "band_test.moc"
