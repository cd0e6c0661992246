// The Play button: what it plays, when it stays silent, how the user stops
// it, and that the dialog takes no input while it plays.
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app_fixtures.h"
#include "converterapp/converter_dlg.h"
#include "media/preview.h"
#include "media/sound_channel.h"
#include "media/sound_movie.h"
#include "palmdb/palm_database.h"

using namespace converterapp;
using apptest::FakeQuestions;

namespace {

// What the test channels of one dialog were given.
struct PlayLog {
  bool device = true;  // false: opening fails, as without a sound device
  int opened = 0;
  std::int32_t rate = 0;
  std::int32_t channels = 0;
  std::vector<std::int16_t> samples;
  int queued = 0;                      // buffers taken
  int played = 0;                      // buffers that have played
  std::function<void()> whilePlaying;  // after each buffer that has played
};

// A channel that keeps what it is given. A buffer plays on the next pass of
// the event loop, that is while the player waits for it and the dialog
// handles its events, as a real device's callback would come meanwhile.
class TestChannel final : public media::SoundChannel {
 public:
  TestChannel(PlayLog& log, CallBack done) : m_log(log), m_done(std::move(done)) {}

  media::OSErr DoCommand(const media::ScheduledSoundHeader& header) override {
    const auto count =
        static_cast<std::size_t>(header.numFrames) * static_cast<std::size_t>(header.numChannels);
    m_log.samples.insert(m_log.samples.end(), header.samplePtr, header.samplePtr + count);
    ++m_log.queued;
    ++m_pending;
    // Queued on m_context, so a call still pending dies with the channel.
    QMetaObject::invokeMethod(
        &m_context,
        [this, frames = header.numFrames] {
          --m_pending;
          m_framesPlayed += frames;
          ++m_log.played;
          if (m_log.whilePlaying) m_log.whilePlaying();
          m_done();
        },
        Qt::QueuedConnection);
    return media::noErr;
  }
  std::size_t QueuedBuffers() const override { return m_pending; }
  std::int64_t FramesPlayed() const override { return m_framesPlayed; }
  void Dispose(bool) override {}

 private:
  PlayLog& m_log;
  CallBack m_done;
  std::size_t m_pending = 0;
  std::int64_t m_framesPlayed = 0;
  QObject m_context;
};

media::ChannelOpener Opener(PlayLog& log) {
  return [&log](std::int32_t rate, std::int32_t channels,
                media::SoundChannel::CallBack done) -> std::unique_ptr<media::SoundChannel> {
    ++log.opened;
    log.rate = rate;
    log.channels = channels;
    if (!log.device) return nullptr;
    return std::make_unique<TestChannel>(log, std::move(done));
  };
}

QLineEdit& Edit(const CConverterDlg& dlg, int id) { return *qobject_cast<QLineEdit*>(dlg.GetDlgItem(id)); }

// Types text into a field keystroke by keystroke, as a user does.
void Type(QLineEdit& edit, const QString& text) {
  edit.selectAll();
  QTest::keyClick(&edit, Qt::Key_Delete);
  QTest::keyClicks(&edit, text);
}

void ClickPlay(const CConverterDlg& dlg) { QTest::mouseClick(dlg.GetDlgItem(kPlayButton), Qt::LeftButton); }

// What the user does while the sound plays.
enum Input : int {
  kPressOnTheDialog,
  kClickOnChoose,
  kClickOnPlay,
  kPlayPressedByAnAssistiveTool,
  kEscape,
  kTypeIntoStart,
  kContextMenu,
  kDropAFile,
  kCloseTheWindow,
};

}  // namespace

class PlayTest : public QObject {
  Q_OBJECT

 private:
  apptest::ScratchSettings m_settings;
  QTemporaryDir m_dir;
  QString m_sound;  // 3 s, 8000 frames a second, mono: 24 buffers of 1000 frames

  QString Wave(const QString& name, std::uint32_t lengthMs) {
    const QString path = m_dir.filePath(name);
    if (!apptest::WriteWave(path, lengthMs)) qFatal("cannot write %s", qPrintable(path));
    return path;
  }

  // A dialog with the file loaded and its span typed in (nothing typed:
  // the whole file), playing into log.
  static void Prepare(CConverterDlg& dlg, PlayLog& log, const QString& path, const QString& start = {},
                      const QString& end = {}) {
    QVERIFY(dlg.OnInitDialog());
    dlg.SetChannelOpener(Opener(log));
    dlg.OpenPath(path);
    QVERIFY(dlg.FileLoaded());
    if (!start.isEmpty()) Type(Edit(dlg, kStartEdit), start);
    if (!end.isEmpty()) Type(Edit(dlg, kEndEdit), end);
  }

  // What the command line's convert stores for the span of path from start
  // to end (as typed): the samples of the database's slices w000, w001, …
  // joined, the first without its WAVE header. why says what failed.
  struct StoredSound {
    std::vector<std::int16_t> samples;
    int slices = 0;
    QString why;
  };
  // options are convert's further options.
  static StoredSound Converted(const QString& path, const QString& start, const QString& end, const QString& output,
                               const QStringList& options = {}) {
    QProcess convert;
    convert.start(QString::fromUtf8(QUAVETTE_EXE), QStringList{QStringLiteral("convert"), path, QStringLiteral("-o"),
                                                               output, QStringLiteral("--start"), start,
                                                               QStringLiteral("--end"), end} +
                                                       options);
    if (!convert.waitForFinished(120000) || convert.exitStatus() != QProcess::NormalExit || convert.exitCode() != 0) {
      return {.samples = {}, .slices = 0,
              .why = QStringLiteral("convert failed: ") + QString::fromUtf8(convert.readAllStandardError())};
    }
    return Stored(output);
  }
  // The samples that the database at output stores.
  static StoredSound Stored(const QString& output) {
    StoredSound stored;
    palmdb::PalmDatabase db(output.toStdString(), palmdb::PalmDatabaseKind::Detect);
    if (!db.Open(false, false, false)) {
      stored.why = QString::fromStdString(db.GetLastError());
      return stored;
    }
    constexpr std::size_t kWaveHeader = 44;
    std::vector<std::uint8_t> bytes;
    for (;; ++stored.slices) {
      const auto slice = db.FindResource(QStringLiteral("w%1").arg(stored.slices, 3, 10, QLatin1Char('0')).toStdString(), 1);
      if (!slice) break;
      const std::size_t skip = stored.slices == 0 ? kWaveHeader : 0;
      if (slice->data.size() < skip) break;
      bytes.insert(bytes.end(), slice->data.begin() + static_cast<std::ptrdiff_t>(skip), slice->data.end());
    }
    db.CloseWithoutSaving();
    if (bytes.empty() || bytes.size() % 2 != 0) {
      stored.why = QStringLiteral("the database holds %1 bytes of samples").arg(bytes.size());
      return stored;
    }
    // 16-bit samples, least significant byte first.
    for (std::size_t i = 0; i < bytes.size(); i += 2)
      stored.samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return stored;
  }

  // The samples of the selection that the media layer makes of the span.
  static std::vector<std::int16_t> SelectionSamples(const QString& path, std::int32_t startMs,
                                                    std::int32_t endMs) {
    const auto played = media::OpenPlayedSpan(path.toStdString(), startMs, endMs - startMs);
    if (!played) return {};
    const media::Movie* movie = played->get();
    std::vector<std::int16_t> samples;
    const std::int64_t first = movie->SelectionStartFrame();
    for (std::int64_t frame = first; frame < first + movie->SelectionFrames(); ++frame)
      samples.push_back(apptest::WaveSample(static_cast<std::uint32_t>(frame)));
    return samples;
  }

 private slots:
  void initTestCase() { m_sound = Wave(QStringLiteral("tune.wav"), 3000); }

  void withoutAFilePlayDoesNothing() {
    FakeQuestions questions;
    PlayLog log;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.SetChannelOpener(Opener(log));
    ClickPlay(dlg);
    QCOMPARE(log.opened, 0);
    QVERIFY(questions.messages.empty());
  }

  void playsTheSpanSampleForSample_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::newRow("whole file") << "" << "";
    QTest::newRow("from 0.7 s to 1.9 s") << "00:00:00.700" << "00:00:01.900";
    QTest::newRow("less than a buffer") << "00:00:01" << "00:00:01.050";
    QTest::newRow("end beyond the sound") << "00:00:02.500" << "00:00:09";
  }
  void playsTheSpanSampleForSample() {
    QFETCH(QString, start);
    QFETCH(QString, end);
    FakeQuestions questions;
    PlayLog log;
    CConverterDlg dlg(questions);
    Prepare(dlg, log, m_sound, start, end);
    // While it plays: where the playhead stands, and what the button says.
    std::vector<std::int32_t> playhead;
    QStringList buttonSays;
    QStringList bandSays;
    auto* play = qobject_cast<QPushButton*>(dlg.GetDlgItem(kPlayButton));
    const QIcon playIcon = play->icon();
    QIcon stopIcon;
    log.whilePlaying = [&] {
      if (stopIcon.isNull()) stopIcon = play->icon();
      if (dlg.Band().PlayheadMs()) playhead.push_back(*dlg.Band().PlayheadMs());
      buttonSays.append(play->toolTip());
      bandSays.append(dlg.Band().Note());
    };

    ClickPlay(dlg);

    // The playhead follows the samples handed to the device, across the span.
    QVERIFY(!playhead.empty());
    QVERIFY(std::is_sorted(playhead.begin(), playhead.end()));
    // The span starts on a unit of movie time (1/600 s) at or before Start.
    QVERIFY(playhead.front() >= dlg.StartMs() - 2);
    QVERIFY(playhead.back() <= std::min(dlg.EndMs(), dlg.LengthMs()));
    QVERIFY(playhead.back() > playhead.front() || playhead.size() == 1);
    QVERIFY(!dlg.Band().PlayheadMs());
    QCOMPARE(buttonSays.front(), QStringLiteral("Stop: click or press Esc"));
    QCOMPARE(play->toolTip(), QStringLiteral("Play"));
    QCOMPARE(bandSays.front(), QStringLiteral("Playing: click anywhere or press Esc to stop."));
    QVERIFY(!dlg.Band().Note().startsWith(QStringLiteral("Playing")));
    QCOMPARE(play->icon().cacheKey(), playIcon.cacheKey());
    // Both icons are drawn for the screen's scale: at 2, with twice the
    // pixels each way, not a picture of the size at 1 stretched.
    QVERIFY(stopIcon.cacheKey() != playIcon.cacheKey());
    for (const QIcon& icon : {playIcon, stopIcon}) {
      const QPixmap pixmap = icon.pixmap(play->iconSize(), 2.0);
      QCOMPARE(pixmap.size(), play->iconSize() * 2);
      QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    }

    QCOMPARE(log.opened, 1);
    QCOMPARE(log.rate, 8000);
    QCOMPARE(log.channels, 1);
    const std::vector<std::int16_t> expected = SelectionSamples(m_sound, dlg.StartMs(), dlg.EndMs());
    QVERIFY(!expected.empty());
    QCOMPARE(log.samples.size(), expected.size());
    const auto mismatch = std::mismatch(log.samples.begin(), log.samples.end(), expected.begin());
    QVERIFY2(
        mismatch.first == log.samples.end(),
        qPrintable(QStringLiteral("first wrong sample at %1").arg(mismatch.first - log.samples.begin())));
    QCOMPARE(log.played, log.queued);  // everything queued has played before Play returns
    QVERIFY(questions.messages.empty());
  }

  // With "Hear as saved" checked, Play plays what Save would store for the
  // span: the device is opened at 11025 Hz mono and given the samples that
  // the command line's convert stores for the same span, and the playhead
  // still walks the span of the original. The span is long enough to fill
  // more than one slice of the database. With "Fade the ends" checked, Play
  // and Save both fade the ends as convert's --fade-in 10 --fade-out 10 does.
  void hearAsSavedPlaysTheSamplesSaveStores_data() {
    QTest::addColumn<bool>("faded");
    QTest::newRow("as they come") << false;
    QTest::newRow("ends faded") << true;
  }
  void hearAsSavedPlaysTheSamplesSaveStores() {
    QFETCH(bool, faded);
    const QString start = QStringLiteral("00:00:00.030"), end = QStringLiteral("00:00:02.990");
    FakeQuestions questions;
    PlayLog log;
    CConverterDlg dlg(questions);
    auto* check = qobject_cast<QCheckBox*>(dlg.GetDlgItem(kHearAsSavedCheck));
    auto* fade = qobject_cast<QCheckBox*>(dlg.GetDlgItem(kFadeEndsCheck));
    QVERIFY(check && fade);
    QVERIFY(!check->isEnabled());  // nothing to hear before a sound is loaded
    Prepare(dlg, log, m_sound, start, end);
    QVERIFY(check->isEnabled());
    check->setChecked(true);
    fade->setChecked(faded);
    const auto kept = qScopeGuard([fade] { fade->setChecked(false); });  // as the other tests expect it
    std::vector<std::int32_t> playhead;
    log.whilePlaying = [&] {
      if (dlg.Band().PlayheadMs()) playhead.push_back(*dlg.Band().PlayheadMs());
    };

    ClickPlay(dlg);

    QCOMPARE(log.opened, 1);
    QCOMPARE(log.rate, 11025);
    QCOMPARE(log.channels, 1);
    const QStringList fades = {QStringLiteral("--fade-in"), QStringLiteral("10"), QStringLiteral("--fade-out"),
                               QStringLiteral("10")};
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    const StoredSound stored =
        Converted(m_sound, start, end, m_dir.filePath(row + QStringLiteral(".prc")), faded ? fades : QStringList{});
    QVERIFY2(stored.why.isEmpty(), qPrintable(stored.why));
    QCOMPARE(stored.slices, 2);
    QCOMPARE(log.samples.size(), stored.samples.size());
    const auto mismatch = std::mismatch(log.samples.begin(), log.samples.end(), stored.samples.begin());
    QVERIFY2(
        mismatch.first == log.samples.end(),
        qPrintable(QStringLiteral("first wrong sample at %1").arg(mismatch.first - log.samples.begin())));
    QVERIFY(!playhead.empty());
    QVERIFY(playhead.front() >= dlg.StartMs() - 2);
    QVERIFY(playhead.back() <= dlg.EndMs());
    QVERIFY(questions.messages.empty());

    // Save stores those samples too; faded, they are not the samples as they come.
    questions.saveAnswer = m_dir.filePath(row + QStringLiteral(" saved.prc"));
    QCOMPARE(dlg.OnSavePrc(), soundexport::SaveOutcome::Done);
    const StoredSound saved = Stored(*questions.saveAnswer);
    QVERIFY2(saved.why.isEmpty(), qPrintable(saved.why));
    QVERIFY(saved.samples == stored.samples);
    if (faded) {
      const StoredSound plain = Converted(m_sound, start, end, m_dir.filePath(QStringLiteral("plain.prc")));
      QCOMPARE(plain.samples.size(), stored.samples.size());
      QVERIFY(plain.samples != stored.samples);
    }
  }

  void silentWhenThereIsNothingToPlay_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("device");
    QTest::addColumn<int>("opened");
    QTest::newRow("text file") << "text.txt" << "" << "" << true << 0;
    QTest::newRow("picture without a sound track") << "picture.png" << "" << "" << true << 0;
    QTest::newRow("empty sound") << "empty.wav" << "" << "" << true << 0;
    QTest::newRow("start after the end") << "tune.wav" << "00:00:02" << "00:00:01" << true << 0;
    // The end minus the start does not fit 32 bits: it wraps to a negative span.
    QTest::newRow("span wraps") << "tune.wav" << "-596:00:00" << "596:00:00" << true << 0;
    QTest::newRow("no sound device") << "tune.wav" << "" << "" << false << 1;
  }
  void silentWhenThereIsNothingToPlay() {
    QFETCH(QString, file);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, device);
    const QString path = m_dir.filePath(file);
    if (file == QStringLiteral("text.txt")) {
      QFile text(path);
      QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a sound\n") > 0);
    } else if (file == QStringLiteral("picture.png")) {
      QImage picture(16, 16, QImage::Format_RGB32);
      picture.fill(Qt::darkGreen);
      QVERIFY(picture.save(path, "PNG"));
    } else if (file == QStringLiteral("empty.wav")) {
      QVERIFY(apptest::WriteWave(path, 0));
    }
    FakeQuestions questions;
    PlayLog log;
    log.device = device;
    CConverterDlg dlg(questions);
    Prepare(dlg, log, path, start, end);

    ClickPlay(dlg);

    QTEST(log.opened, "opened");
    QCOMPARE(log.queued, 0);
    QVERIFY(questions.messages.empty());
    // Only a missing sound device is named on the band.
    QCOMPARE(dlg.Band().Note() == QStringLiteral("No sound device could be opened."), !device);
    // The input goes to the widgets again.
    QTest::mouseClick(dlg.GetDlgItem(kChooseButton), Qt::LeftButton);
    QCOMPARE(questions.openAsked, 1);
  }

  // With no sound device to open, Play says why on the band in one line and
  // the button is Play again; no message box. The device is made unavailable
  // by naming an audio driver that does not exist.
  void withoutASoundDevicePlaySaysWhy() {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const auto restore = qScopeGuard([] { ::unsetenv("SDL_AUDIODRIVER"); });
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OpenPath(m_sound);
    auto& play = *qobject_cast<QPushButton*>(dlg.GetDlgItem(kPlayButton));
    const qint64 icon = play.icon().cacheKey();
    const QString text = play.text();

    ClickPlay(dlg);

    const QString note = dlg.Band().Note();
    // The line, then SDL's own reason as the end of the sentence, without
    // the step that failed.
    const QString line = QStringLiteral("No sound device could be opened: ");
    QVERIFY2(note.startsWith(line) && note.contains(QStringLiteral("'no-such-driver'")), qPrintable(note));
    QVERIFY2(note.endsWith(QLatin1Char('.')) && !note.endsWith(QStringLiteral("..")), qPrintable(note));
    QVERIFY2(!note.contains(QStringLiteral("no audio")), qPrintable(note));
    QVERIFY(!note.contains(QLatin1Char('\n')));
    QCOMPARE(play.icon().cacheKey(), icon);
    QCOMPARE(play.text(), text);
    QCOMPARE(play.toolTip(), QStringLiteral("Play"));
    QVERIFY(questions.messages.empty());
    QTest::mouseClick(dlg.GetDlgItem(kChooseButton), Qt::LeftButton);
    QCOMPARE(questions.openAsked, 1);
  }

  void inputWhilePlaying_data() {
    QTest::addColumn<int>("input");
    QTest::addColumn<bool>("stops");
    QTest::newRow("mouse button held on the dialog") << int{kPressOnTheDialog} << true;
    QTest::newRow("quick click on Choose") << int{kClickOnChoose} << true;
    QTest::newRow("click on Play") << int{kClickOnPlay} << true;
    // Not an input event: the button is clicked through its own function.
    QTest::newRow("Play pressed by an assistive tool") << int{kPlayPressedByAnAssistiveTool} << false;
    QTest::newRow("Esc") << int{kEscape} << true;
    QTest::newRow("typing into the start field") << int{kTypeIntoStart} << false;
    QTest::newRow("context menu") << int{kContextMenu} << false;
    QTest::newRow("a file dropped") << int{kDropAFile} << false;
    QTest::newRow("window closed") << int{kCloseTheWindow} << false;
  }
  void inputWhilePlaying() {
    QFETCH(int, input);
    QFETCH(bool, stops);
    const QString other = Wave(QStringLiteral("other.wav"), 1000);
    FakeQuestions questions;
    PlayLog log;
    CConverterDlg dlg(questions);
    Prepare(dlg, log, m_sound);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QSignalSpy rejected(&dlg, &QDialog::rejected);
    QSignalSpy menuShown(&dlg.SystemMenu(), &QMenu::aboutToShow);
    QLineEdit& startEdit = Edit(dlg, kStartEdit);
    const QString startText = startEdit.text();

    int queuedAtInput = -1;
    bool closed = false;
    log.whilePlaying = [&] {
      if (log.played != 2) return;
      queuedAtInput = log.queued;
      switch (input) {
        case kPressOnTheDialog:
          QTest::mousePress(&dlg, Qt::LeftButton);
          break;
        case kClickOnChoose:
          QTest::mouseClick(dlg.GetDlgItem(kChooseButton), Qt::LeftButton);
          break;
        case kClickOnPlay:
          ClickPlay(dlg);
          break;
        case kPlayPressedByAnAssistiveTool:
          qobject_cast<QPushButton*>(dlg.GetDlgItem(kPlayButton))->click();
          break;
        case kEscape:
          QTest::keyClick(&dlg, Qt::Key_Escape);
          break;
        case kTypeIntoStart:
          QTest::keyClicks(&startEdit, QStringLiteral("5"));
          break;
        case kContextMenu: {
          // Should the menu open all the same, it is closed again so the
          // test fails rather than hangs.
          QTimer::singleShot(200, &dlg, [] {
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
          });
          QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
          QApplication::sendEvent(&dlg, &menu);
          break;
        }
        case kDropAFile: {
          QMimeData data;
          data.setUrls({QUrl::fromLocalFile(other)});
          QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
          QApplication::sendEvent(&dlg, &enter);
          QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
          QApplication::sendEvent(&dlg, &drop);
          break;
        }
        case kCloseTheWindow:
          closed = dlg.close();
          break;
        default:
          QFAIL("unknown input");
      }
    };

    ClickPlay(dlg);
    if (input == kPressOnTheDialog) QTest::mouseRelease(&dlg, Qt::LeftButton);

    QVERIFY(queuedAtInput > 0);
    const std::size_t whole = SelectionSamples(m_sound, 0, 3000).size();
    if (stops) {
      // The buffers already queued play; after the stop at most the one that
      // the conversion still held follows.
      QVERIFY2(log.queued - queuedAtInput <= 2, qPrintable(QString::number(log.queued - queuedAtInput)));
      QVERIFY(log.samples.size() < whole);
    } else {
      QCOMPARE(log.samples.size(), whole);
    }
    QCOMPARE(log.played, log.queued);
    // Nothing reached the dialog's handlers.
    QCOMPARE(log.opened, 1);
    QCOMPARE(questions.openAsked, 0);
    QVERIFY(questions.saveOffered.isEmpty());
    QVERIFY(questions.messages.empty());
    QCOMPARE(startEdit.text(), startText);
    QCOMPARE(dlg.StartMs(), 0);
    QCOMPARE(dlg.FileName(), QStringLiteral("tune.wav"));
    QCOMPARE(menuShown.count(), 0);
    QCOMPARE(rejected.count(), 0);
    QVERIFY(!closed);
    QVERIFY(dlg.isVisible());

    // Once the sound has played the dialog takes input again, Play included.
    log.whilePlaying = nullptr;
    QTest::mouseClick(dlg.GetDlgItem(kChooseButton), Qt::LeftButton);
    QCOMPARE(questions.openAsked, 1);
    ClickPlay(dlg);
    QCOMPARE(log.opened, 2);
  }

  // Esc just after a playback has ended is the stop the user meant: it is
  // dropped once and the window stays with its span. Later, or with nothing
  // played, Esc closes the window. The dialog's clock is the test's.
  void escJustAfterAPlaybackEnds_data() {
    QTest::addColumn<int>("afterMs");  // -1: nothing played
    QTest::addColumn<bool>("closes");
    QTest::newRow("nothing played") << -1 << true;
    QTest::newRow("as the sound ends") << 0 << false;
    QTest::newRow("499 ms after") << 499 << false;
    QTest::newRow("500 ms after") << 500 << true;
  }
  void escJustAfterAPlaybackEnds() {
    QFETCH(int, afterMs);
    QFETCH(bool, closes);
    FakeQuestions questions;
    PlayLog log;
    CConverterDlg dlg(questions);
    std::int64_t now = 1000000;
    dlg.SetClock([&now] { return now; });
    Prepare(dlg, log, m_sound, QStringLiteral("00:00:01"), QStringLiteral("00:00:02"));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QSignalSpy rejected(&dlg, &QDialog::rejected);
    if (afterMs >= 0) {
      ClickPlay(dlg);
      QVERIFY(log.played > 0 && log.played == log.queued);
      now += afterMs;
    }
    // To the widget with the focus, from which the key goes up to the window.
    const auto esc = [&dlg] {
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus != nullptr ? focus : &dlg, Qt::Key_Escape);
    };

    esc();

    QCOMPARE(rejected.count(), closes ? 1 : 0);
    QCOMPARE(dlg.isVisible(), !closes);
    if (closes) return;
    QCOMPARE(dlg.EndMs(), 2000);
    esc();
    QCOMPARE(rejected.count(), 1);
  }
};

QTEST_MAIN(PlayTest)
#include "play_test.moc"
