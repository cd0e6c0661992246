// The waveform band: its arithmetic (pixels and times, the markers' limits),
// the markers driven by recorded mouse events writing the time fields, the
// readout line, and the line that says why a file does not load.
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>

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
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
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
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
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
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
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
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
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
