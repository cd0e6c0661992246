// Save from the dialog: the messages and outcomes the user meets, answered
// through the test's questions, and a dialog left as it was.
#include <QDir>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <functional>

#include "app_fixtures.h"
#include "converterapp/converter_dlg.h"
#include "converterapp/span_readout.h"
#include "sounddb/sound_database.h"

using namespace converterapp;
using soundexport::SaveOutcome;

// Drives CConverterDlg as a user would: a test writes a wave file, opens it in a dialog built
// around a FakeQuestions object, sets a span by typing or dragging where it needs one, then saves.
// FakeQuestions supplies the output path and records the names, folders and messages the dialog
// produced, and the test compares those records, the returned SaveOutcome and the bytes on disk.
// The fixture's two temporary folders outlive the single tests, so outputs are removed as the
// tests go, and later checks count on finding none. The metatype declarations let SaveOutcome and
// MessageIcon be columns of the data tables.
Q_DECLARE_METATYPE(soundexport::SaveOutcome)
Q_DECLARE_METATYPE(converterapp::MessageIcon)

class SaveTest : public QObject {
  Q_OBJECT

 private:
  apptest::ScratchSettings m_settings;
  // Shared by the tests for their sounds and outputs. A .prc left here by one test would break the
  // folder listing in cancelLeavesTheOldOutputAsItWas.
  QTemporaryDir m_files;
  QTemporaryDir m_temp;  // the Save command's temporary folder

 private slots:
  // QVERIFY returns from the function when it fails, so TMPDIR is pointed at m_temp only once that
  // folder is known to exist. Qt takes its temporary path from TMPDIR on Unix, so temporary
  // folders made later in this process land inside m_temp, where the tests can look for leftovers.
  void initTestCase() {
    QVERIFY(m_settings.IsValid());
    QVERIFY(m_files.isValid() && m_temp.isValid());
    ::setenv("TMPDIR", QFile::encodeName(m_temp.path()).constData(), 1);
  }
  // The folder is deleted along with the fixture, so the variable must not go on naming it. It is
  // removed, not set back to a value it may have had before.
  void cleanupTestCase() { ::unsetenv("TMPDIR"); }

  // Rows for outcomesAndMessages. The times fit the two-second sound that test writes, so a change
  // of its length changes which rows are refused and the texts they expect.
  void outcomesAndMessages_data() {
    QTest::addColumn<bool>("load");
    QTest::addColumn<QString>("start");   // typed unless empty
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("answer");  // relative output path; empty: cancel
    QTest::addColumn<SaveOutcome>("outcome");
    QTest::addColumn<QString>("text");    // empty: no message
    QTest::addColumn<QString>("caption");
    QTest::addColumn<converterapp::MessageIcon>("icon");
    QTest::addColumn<QString>("database");  // name inside the written file; empty: none written
    QTest::addColumn<bool>("asked");        // the save chooser was shown

    using converterapp::MessageIcon;
    // An answer is ready here, yet asked is false and no database is expected: the missing sound
    // must be noticed before the chooser opens.
    QTest::newRow("no file") << false << "" << "" << "out.prc" << SaveOutcome::NoFile
                             << "Choose a sound file before saving." << "No Sound File Selected"
                             << MessageIcon::None << "" << false;
    // Cancelling is the user's own choice, so the chooser is shown but no message follows.
    QTest::newRow("cancelled") << true << "" << "" << "" << SaveOutcome::Cancelled << "" << ""
                               << MessageIcon::None << "" << true;
    // Refused before the chooser opens, naming the problem.
    QTest::newRow("refused: end before start")
        << true << "00:00:01.500" << "00:00:00.500" << "out.prc" << SaveOutcome::SpanRefused
        << "The selection is inverted: Start 00:00:01.500 comes after End 00:00:00.500." << "Error"
        << MessageIcon::Error << "" << false;
    QTest::newRow("refused: empty") << true << "00:00:01.500" << "00:00:01.500" << "out.prc"
                                    << SaveOutcome::SpanRefused
                                    << "The selection is empty: Start and End are both 00:00:01.500." << "Error"
                                    << MessageIcon::Error << "" << false;
    QTest::newRow("refused: start past the end")
        << true << "00:00:02.500" << "00:00:03.000" << "out.prc" << SaveOutcome::SpanRefused
        << "The selection starts at or after the end of the sound: Start is 00:00:02.500, the sound ends at "
           "00:00:02.000."
        << "Error" << MessageIcon::Error << "" << false;
    // The limit itself is refused: a start of 2000 ms in a 2000 ms sound leaves nothing to play,
    // although the end lies a second later.
    QTest::newRow("refused: start exactly at the end")
        << true << "00:00:02.000" << "00:00:03.000" << "out.prc" << SaveOutcome::SpanRefused
        << "The selection starts at or after the end of the sound: Start is 00:00:02.000, the sound ends at "
           "00:00:02.000."
        << "Error" << MessageIcon::Error << "" << false;
    // Before the sound: nothing of it is left to convert.
    QTest::newRow("conversion failed: nothing of the sound in the span")
        << true << "-1" << "0" << "out.prc" << SaveOutcome::ConversionFailed
        << "There was error converting the audio file.  Please try a different file." << "Error"
        << MessageIcon::Error << "" << true;
    // Take.1.wav is the sound itself, a plain file, so no path can exist beneath it and the write
    // fails whatever rights the user has.
    QTest::newRow("write failed: no such folder")
        << true << "" << "" << "Take.1.wav/out.prc" << SaveOutcome::WriteFailed
        << "There was an error writing the PRC file." << "Error" << MessageIcon::Error << "" << true;
    // The database takes its name from the file chosen, Birdsong.prc, and not from the sound,
    // Take.1.wav.
    QTest::newRow("success") << true << "00:00:00.250" << "00:00:01.750" << "Birdsong.prc" << SaveOutcome::Done
                             << "The sound was successfully converted." << "Done" << MessageIcon::Information
                             << "Birdsong" << true;
  }
  // Runs one row through a fresh dialog. Columns named in a QTEST are looked up there by name,
  // which is why outcome, caption and icon are not fetched.
  void outcomesAndMessages() {
    QFETCH(bool, load);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, answer);
    QFETCH(QString, text);
    QFETCH(QString, database);
    QFETCH(bool, asked);

    // The second dot matters: the name offered below is "Take", so all from the first dot on is
    // dropped, not just ".wav".
    const QString sound = m_files.filePath(QStringLiteral("Take.1.wav"));
    QVERIFY(apptest::WriteWave(sound, 2000));
    // A new recorder for each row starts with empty lists. It is declared before the dialog that
    // uses it, so it is destroyed after it.
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    if (load) dlg.OpenPath(sound);
    if (!start.isEmpty()) qobject_cast<QLineEdit*>(dlg.GetDlgItem(kStartEdit))->setText(start);
    if (!end.isEmpty()) qobject_cast<QLineEdit*>(dlg.GetDlgItem(kEndEdit))->setText(end);
    // Taken after any typing and before Save, so that the comparison at the end shows what Save
    // itself did to the span.
    const std::int32_t startMs = dlg.StartMs();
    const std::int32_t endMs = dlg.EndMs();
    const QString output = m_files.filePath(answer);
    // With an empty answer saveAnswer stays unset, which the dialog meets as a cancelled chooser.
    if (!answer.isEmpty()) questions.saveAnswer = output;

    QTEST(dlg.OnSavePrc(), "outcome");

    // An empty list means the chooser never opened; one entry means it opened exactly once.
    QCOMPARE(questions.saveOffered, asked ? QStringList{"Take"} : QStringList{});
    if (asked) QCOMPARE(questions.foldersOffered, QStringList{m_files.path()});
    if (text.isEmpty()) {
      QVERIFY(questions.messages.empty());
    } else {
      // A failed QCOMPARE leaves the test, so the index below is reached only when there is one
      // message to read.
      QCOMPARE(questions.messages.size(), std::size_t{1});
      QCOMPARE(questions.messages[0].text, text);
      QTEST(questions.messages[0].caption, "caption");
      QTEST(questions.messages[0].icon, "icon");
    }
    // A cancelled row has no output file, so the QFile gets an empty name and exists() is false,
    // as its empty database column expects.
    QFile written(answer.isEmpty() ? QString() : output);
    QCOMPARE(written.exists(), !database.isEmpty());
    if (!database.isEmpty()) {
      QVERIFY(written.open(QIODevice::ReadOnly));
      // The file opens with the database name in a field of 32 bytes filled up with zeros:
      // "Birdsong" is 8 bytes and 24 zeros.
      QCOMPARE(written.read(32), database.toLatin1().leftJustified(32, '\0'));
      QVERIFY(written.remove());
    }
    // Nothing of the command stays behind, and the dialog is as it was.
    QCOMPARE(QDir(m_temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    QCOMPARE(dlg.FileLoaded(), load);
    QCOMPARE(dlg.StartMs(), startMs);
    QCOMPARE(dlg.EndMs(), endMs);
    QCOMPARE(dlg.FileName(), load ? QStringLiteral("Take.1.wav") : QString());
  }

  // What the band's readout says a span will make is what Save writes: the
  // file's size and its number of slices, up to the longest span and one
  // millisecond past it, which is refused before a file is asked for. Save
  // takes the span in whole 1/600 s, and so does the readout: 0.5 s to
  // 1.003 s keeps 301 units, 5530 samples where the milliseconds would make
  // 5545; a span under one unit is empty, read in red and refused.
  void theReadoutIsWhatSaveWrites_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<SaveOutcome>("outcome");
    QTest::addColumn<QString>("refusal");  // what the readout and Save say, for a refused span
    QTest::addColumn<int>("samples");      // saved, where worked out by hand; else -1
    const QString none;
    // One second is 600 units of 1/600 s, and at 11025 Hz a unit is 18.375 samples, so 600 units
    // make exactly 11025.
    QTest::newRow("one second") << "00:00:00.000" << "00:00:01.000" << SaveOutcome::Done << none << 11025;
    QTest::newRow("odd milliseconds mid-sound") << "00:10:00.123" << "00:10:07.457" << SaveOutcome::Done << none
                                                << -1;
    QTest::newRow("half a second to 1.003 s") << "00:00:00.500" << "00:00:01.003" << SaveOutcome::Done << none
                                              << 5530;
    // 2 ms is 1.2 units, of which one is kept: 18.375 samples, cut to 18.
    QTest::newRow("two milliseconds: one unit") << "00:00:00.001" << "00:00:00.003" << SaveOutcome::Done << none
                                                << 18;
    QTest::newRow("one slice and a byte") << "00:00:02.000" << "00:00:04.898" << SaveOutcome::Done << none << -1;
    // 2,899,771 ms is 1,739,862.6 units, cut to 1,739,862. The next row's extra millisecond gives
    // 1,739,863.2, one whole unit more, and that unit passes the limit.
    QTest::newRow("the longest span") << "00:00:00.000" << "00:48:19.771" << SaveOutcome::Done << none << -1;
    QTest::newRow("one millisecond over") << "00:00:00.000" << "00:48:19.772" << SaveOutcome::TooLong
                                          << "The selection is too long for a Palm sound database: at most "
                                             "00:48:19.771 can be saved."
                                          << -1;
    QTest::newRow("one millisecond") << "00:00:00.000" << "00:00:00.001" << SaveOutcome::SpanRefused
                                     << "The selection is empty: Start 00:00:00.000 and End 00:00:00.001 are "
                                        "less than 1/600 s apart, the step in which times are taken."
                                     << -1;
    // It is the length that is cut to whole units, not each end. Cut separately, 1666 ms and 1667
    // ms would be units 999 and 1000, one apart; their distance is 0.6 of a unit, so the span is
    // empty.
    QTest::newRow("one millisecond across a unit") << "00:00:01.666" << "00:00:01.667" << SaveOutcome::SpanRefused
                                                   << "The selection is empty: Start 00:00:01.666 and End "
                                                      "00:00:01.667 are less than 1/600 s apart, the step in "
                                                      "which times are taken."
                                                   << -1;
  }
  // Takes the readout before saving, as a forecast, then saves and measures the file against it.
  // Refused rows end early, once Save has given the same refusal and written nothing.
  void theReadoutIsWhatSaveWrites() {
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(SaveOutcome, outcome);
    QFETCH(QString, refusal);
    QFETCH(int, samples);
    // 48:20 at 11025 Hz, the rate at which the limit falls on a millisecond.
    const QString sound = m_files.filePath(QStringLiteral("Long Take.wav"));
    // The sound is long and the same for each row, so the first row writes it and the others reuse
    // it. Its 2900 s reach just past the longest span, 2899.771 s, so both rows at the limit lie
    // inside the sound.
    if (!QFile::exists(sound)) QVERIFY(apptest::WriteWaveFrames(sound, 11025 * 2900, 11025));
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OpenPath(sound);
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(kStartEdit))->setText(start);
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(kEndEdit))->setText(end);
    // Asks the calculation directly for its numbers, with the name the file will be saved under.
    // Facts() is dereferenced, so a sound must be loaded by now.
    const SpanReadout readout = ReadSpan(*dlg.Facts(), dlg.StartMs(), dlg.EndMs(), "Long Take.prc");
    QCOMPARE(dlg.Band().ReadoutIsWarning(), outcome != SaveOutcome::Done);
    QCOMPARE(readout.tooLong, outcome == SaveOutcome::TooLong);
    if (outcome == SaveOutcome::SpanRefused) QCOMPARE(dlg.Band().Readout(), refusal);
    // Copied before Save, so the text compared with the file's size further down is what the user
    // saw beforehand.
    const QString shown = dlg.Band().Readout();

    const QString output = m_files.filePath(QStringLiteral("Long Take.prc"));
    questions.saveAnswer = output;
    QCOMPARE(dlg.OnSavePrc(), outcome);
    if (outcome != SaveOutcome::Done) {
      // Too long and empty spans alike are turned down before the chooser opens, with a single
      // message.
      QVERIFY(questions.saveOffered.isEmpty());
      QCOMPARE(questions.messages.size(), std::size_t{1});
      QCOMPARE(questions.messages.at(0).text, refusal);
      QVERIFY(!QFile::exists(output));
      return;
    }
    QFile written(output);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QCOMPARE(static_cast<std::uint64_t>(bytes.size()), readout.fileBytes);
    QVERIFY2(shown.contains(QStringLiteral(": %1 bytes in ").arg(GroupedNumber(bytes.size()))), qPrintable(shown));
    // The entry count at offset 76: the slices and the name.
    const auto entries = static_cast<std::uint64_t>((static_cast<unsigned char>(bytes[76]) << 8) |
                                                    static_cast<unsigned char>(bytes[77]));
    QCOMPARE(entries, readout.slices + 1);
    // Reading the database back gives the whole wave, so its length can be checked apart from the
    // slices and the rest of the file.
    const auto stored = sounddb::ReadSoundDatabase(QFile::encodeName(output).toStdString());
    QVERIFY(stored);
    QCOMPARE(static_cast<std::uint64_t>(stored->wave.size()), readout.waveBytes);
    // A wave header of 44 bytes and two bytes a sample: 5530 samples make 11,104 bytes.
    if (samples >= 0) QCOMPARE(stored->wave.size(), std::size_t{44} + 2 * static_cast<std::size_t>(samples));
    // The rows share one output name, and a refused row checks that no such file exists.
    QVERIFY(written.remove());
  }

  // The readout's size counts the name the database gets: the name Save
  // offers until the sound is saved, then the name it was saved under. Names
  // of several lengths, cut at 31 bytes, and letters stored in one byte that
  // take two in the file name.
  void theReadoutCountsTheNameSaved_data() {
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("offered");  // output is the name Save offers
    QTest::newRow("one letter") << "a.wav" << "a.prc" << true;
    // 31 characters is the longest name kept whole; the next row is one longer and loses its last
    // letter.
    QTest::newRow("31 characters") << QString(31, QLatin1Char('S')) + ".wav" << QString(31, QLatin1Char('S')) + ".prc"
                                   << true;
    QTest::newRow("32 characters, cut to 31")
        << QString(32, QLatin1Char('T')) + ".wav" << QString(32, QLatin1Char('T')) + ".prc" << true;
    QTest::newRow("41 characters with blanks, cut to 31") << "Birdsong at dawn over the marsh, take two.wav"
                                                          << "Birdsong at dawn over the marsh, take two.prc" << true;
    // The sound's name has a second dot, so the name offered stops before ".take".
    QTest::newRow("accented") << QStringLiteral("\u00c9lan \u00fcnd Caf\u00e9.take.wav")
                              << QStringLiteral("\u00c9lan \u00fcnd Caf\u00e9.prc") << true;
    QTest::newRow("saved under a longer name") << "a.wav" << "A longer name chosen in Save.prc" << false;
    QTest::newRow("saved under a shorter name") << "Birdsong.wav" << "b.prc" << false;
    QTest::newRow("saved under a name cut to 31") << "c.wav" << QString(40, QLatin1Char('N')) + ".prc" << false;
    // The name has .prc in its middle as well as at its end, so the readout and the written
    // database must shorten it alike for the sizes to agree.
    QTest::newRow("saved under a name holding .prc") << "d.wav" << "d.prc.old.prc" << false;
  }
  void theReadoutCountsTheNameSaved() {
    QFETCH(QString, sound);
    QFETCH(QString, output);
    QFETCH(bool, offered);
    // Picks the byte count out of the readout's text and drops the grouping commas, so ": 66,194
    // bytes in " gives 66194. Text without a count gives -1, which no file size can equal.
    const auto readoutBytes = [](CConverterDlg& dlg) {
      const QRegularExpressionMatch match =
          QRegularExpression(QStringLiteral(": ([0-9,]+) bytes in ")).match(dlg.Band().Readout());
      return match.hasMatch() ? match.captured(1).remove(QLatin1Char(',')).toLongLong() : -1;
    };
    // Each row has a folder of its own, so sounds and outputs with the same name in different rows
    // don't meet. It is made under m_temp and deleted when the row ends, which keeps m_temp empty
    // for the checks made there.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(apptest::WriteWave(dir.filePath(sound), 1500));
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OpenPath(dir.filePath(sound));
    // Must be read before Save, because afterwards the readout counts the name saved under.
    const qint64 before = readoutBytes(dlg);
    questions.saveAnswer = dir.filePath(output);

    QCOMPARE(dlg.OnSavePrc(), SaveOutcome::Done);

    const qint64 saved = QFileInfo(dir.filePath(output)).size();
    if (offered) {
      // chopped(4) takes off ".prc", leaving the bare name the chooser is offered.
      QCOMPARE(questions.saveOffered, QStringList{output.chopped(4)});
      QCOMPARE(before, saved);
    }
    QCOMPARE(readoutBytes(dlg), saved);
    // A new load counts the name Save offers again.
    dlg.OpenPath(dir.filePath(sound));
    QCOMPARE(readoutBytes(dlg), before);
  }

  // A span set by dragging the markers saves the same sound as the same span
  // typed into the fields.
  void aDraggedSpanSavesAsTheTypedSpan() {
    const QString sound = m_files.filePath(QStringLiteral("Dragged.wav"));
    QVERIFY(apptest::WriteWave(sound, 9000));
    // Does a whole save in a new dialog and returns the stored wave, with the field texts as they
    // stood before saving. QVERIFY can't be used here, since it returns without a value, so
    // failures come back as an empty vector.
    const auto save = [this, &sound](const std::function<void(CConverterDlg&)>& setSpan, const QString& name,
                                     QString& startText, QString& endText) {
      apptest::FakeQuestions questions;
      CConverterDlg dlg(questions);
      if (!dlg.OnInitDialog()) return std::vector<std::uint8_t>{};
      dlg.show();
      dlg.OpenPath(sound);
      setSpan(dlg);
      startText = qobject_cast<QLineEdit*>(dlg.GetDlgItem(kStartEdit))->text();
      endText = qobject_cast<QLineEdit*>(dlg.GetDlgItem(kEndEdit))->text();
      questions.saveAnswer = m_files.filePath(name);
      if (dlg.OnSavePrc() != SaveOutcome::Done) return std::vector<std::uint8_t>{};
      auto stored = sounddb::ReadSoundDatabase(QFile::encodeName(*questions.saveAnswer).toStdString());
      return stored ? stored->wave : std::vector<std::uint8_t>{};
    };
    QString draggedStart, draggedEnd, typedStart, typedEnd;
    const std::vector<std::uint8_t> dragged = save(
        [](CConverterDlg& dlg) {
          WaveformBand& band = dlg.Band();
          // One scale, read before the first press, serves both drags. With a left edge of 10 and
          // a width of 600, the start marker goes from 10 to 130 and the end marker from 609 to
          // 410.
          const BandScale scale = band.Scale();
          const int y = band.height() / 2;
          const int startX = scale.Left() + scale.Width() / 5;
          const int endX = scale.Left() + scale.Width() * 2 / 3;
          QTest::mousePress(&band, Qt::LeftButton, {}, QPoint(scale.Left(), y));
          QTest::mouseMove(&band, QPoint(startX, y));
          QTest::mouseRelease(&band, Qt::LeftButton, {}, QPoint(startX, y));
          QTest::mousePress(&band, Qt::LeftButton, {}, QPoint(scale.Left() + scale.Width() - 1, y));
          QTest::mouseMove(&band, QPoint(endX, y));
          QTest::mouseRelease(&band, Qt::LeftButton, {}, QPoint(endX, y));
        },
        QStringLiteral("Dragged.prc"), draggedStart, draggedEnd);
    QVERIFY(!dragged.empty());
    // Both markers must really have moved. Had the drags missed, both runs would save the whole
    // sound and agree without testing anything.
    QVERIFY(draggedStart != QStringLiteral("00:00:00.000"));
    QVERIFY(draggedEnd != QStringLiteral("00:00:09.000"));
    const std::vector<std::uint8_t> typed = save(
        [&draggedStart, &draggedEnd](CConverterDlg& dlg) {
          qobject_cast<QLineEdit*>(dlg.GetDlgItem(kStartEdit))->setText(draggedStart);
          qobject_cast<QLineEdit*>(dlg.GetDlgItem(kEndEdit))->setText(draggedEnd);
        },
        QStringLiteral("Typed.prc"), typedStart, typedEnd);
    QCOMPARE(typedStart, draggedStart);
    QCOMPARE(typedEnd, draggedEnd);
    // The dragged wave is known not to be empty, so equality also rules out a failed second save.
    QVERIFY(typed == dragged);
    // The cancel test that follows expects no .prc in this folder but its own.
    for (const char* name : {"Dragged.prc", "Typed.prc"}) QVERIFY(QFile::remove(m_files.filePath(name)));
  }

  // Save runs off the window's thread under a progress dialog; its Cancel
  // stops the conversion, leaves the file that was there byte for byte and
  // no temporary behind, and shows no message.
  void cancelLeavesTheOldOutputAsItWas() {
    const QString sound = m_files.filePath(QStringLiteral("Twenty Minutes.wav"));
    // Twenty minutes is meant to keep the conversion going until the timer can press Cancel, and
    // is still well under the longest span that may be saved.
    QVERIFY(apptest::WriteWave(sound, 20 * 60 * 1000));
    const QString output = m_files.filePath(QStringLiteral("Kept.prc"));
    const QByteArray old("an old database the user agreed to replace, but not yet");
    {
      // The inner block closes the file, so the old bytes are on disk before Save starts.
      QFile file(output);
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.show();
    dlg.OpenPath(sound);
    questions.saveAnswer = output;

    // Pressed as soon as the progress dialog shows; the window's own thread
    // runs meanwhile, as the timer that presses it shows.
    bool pressed = false;
    // Noted while the progress dialog is up, because it no longer exists when OnSavePrc returns.
    bool modal = false;
    QTimer presser;
    presser.setInterval(5);
    // Looks every 5 ms for a progress dialog among the window's children and does nothing until
    // one is visible. The pressed flag keeps later ticks from clicking again.
    QObject::connect(&presser, &QTimer::timeout, [&] {
      auto* progress = dlg.findChild<QProgressDialog*>();
      if (pressed || progress == nullptr || !progress->isVisible()) return;
      modal = progress->windowModality() != Qt::NonModal;
      // The only push button a QProgressDialog has by default is its Cancel.
      QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
      pressed = true;
    });
    presser.start();
    // This call returns only when the save is over, so the timer can fire only if events are
    // handled inside it.
    QCOMPARE(dlg.OnSavePrc(), SaveOutcome::Stopped);
    presser.stop();
    QVERIFY(pressed);
    QVERIFY(modal);
    QVERIFY(questions.messages.empty());
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    QCOMPARE(QDir(m_temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    // The pattern ends in a star to catch files named after the output with something added, as
    // well as finished databases.
    QCOMPARE(QDir(m_files.path()).entryList({QStringLiteral("*.prc*")}, QDir::Files), QStringList{"Kept.prc"});
    // The progress dialog has gone.
    QVERIFY(dlg.findChild<QProgressDialog*>() == nullptr);
    QVERIFY(file.remove());
  }

  // The button is what the user presses; it reaches the same command.
  void theSaveButtonSaves() {
    const QString sound = m_files.filePath(QStringLiteral("Button.wav"));
    QVERIFY(apptest::WriteWave(sound, 500));
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OpenPath(sound);
    questions.saveAnswer = m_files.filePath(QStringLiteral("Button.prc"));
    QTest::mouseClick(dlg.GetDlgItem(kSaveButton), Qt::LeftButton);
    QCOMPARE(questions.saveOffered, QStringList{"Button"});
    QCOMPARE(questions.messages.size(), std::size_t{1});
    QCOMPARE(questions.messages[0].caption, QStringLiteral("Done"));
    QVERIFY(QFile::exists(*questions.saveAnswer));
  }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// the class because a Q_OBJECT class defined in a source file has to be visible to it.
QTEST_MAIN(SaveTest)
#include "save_test.moc"
