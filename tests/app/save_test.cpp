// Save from the dialog: the messages and outcomes the user meets, answered
// through the test's questions, and a dialog left as it was.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

#include "app_fixtures.h"
#include "converterapp/converter_dlg.h"

using namespace converterapp;
using soundexport::SaveOutcome;

Q_DECLARE_METATYPE(soundexport::SaveOutcome)
Q_DECLARE_METATYPE(soundexport::MessageIcon)

class SaveTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_files;
  QTemporaryDir m_temp;  // the Save command's temporary folder

 private slots:
  void initTestCase() {
    QVERIFY(m_files.isValid() && m_temp.isValid());
    ::setenv("TMPDIR", QFile::encodeName(m_temp.path()).constData(), 1);
  }
  void cleanupTestCase() { ::unsetenv("TMPDIR"); }

  void outcomesAndMessages_data() {
    QTest::addColumn<bool>("load");
    QTest::addColumn<QString>("start");   // typed unless empty
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("answer");  // relative output path; empty: cancel
    QTest::addColumn<SaveOutcome>("outcome");
    QTest::addColumn<QString>("text");    // empty: no message
    QTest::addColumn<QString>("caption");
    QTest::addColumn<soundexport::MessageIcon>("icon");
    QTest::addColumn<QString>("database");  // name inside the written file; empty: none written

    using soundexport::MessageIcon;
    QTest::newRow("no file") << false << "" << "" << "out.prc" << SaveOutcome::NoFile
                             << "Choose a sound file before saving." << "No Sound File Selected"
                             << MessageIcon::None << "";
    QTest::newRow("cancelled") << true << "" << "" << "" << SaveOutcome::Cancelled << "" << ""
                               << MessageIcon::None << "";
    QTest::newRow("conversion failed: end before start")
        << true << "00:00:01.500" << "00:00:00.500" << "out.prc" << SaveOutcome::ConversionFailed
        << "There was error converting the audio file.  Please try a different file." << "Error"
        << MessageIcon::Error << "";
    QTest::newRow("write failed: no such folder")
        << true << "" << "" << "Take.1.wav/out.prc" << SaveOutcome::WriteFailed
        << "There was an error writing the PRC file." << "Error" << MessageIcon::Error << "";
    QTest::newRow("success") << true << "00:00:00.250" << "00:00:01.750" << "Birdsong.prc" << SaveOutcome::Done
                             << "The sound was successfully converted." << "Done" << MessageIcon::Information
                             << "Birdsong";
  }
  void outcomesAndMessages() {
    QFETCH(bool, load);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, answer);
    QFETCH(QString, text);
    QFETCH(QString, database);

    const QString sound = m_files.filePath(QStringLiteral("Take.1.wav"));
    QVERIFY(apptest::WriteWave(sound, 2000));
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    if (load) dlg.OpenPath(sound);
    if (!start.isEmpty()) qobject_cast<QLineEdit*>(dlg.GetDlgItem(kStartEdit))->setText(start);
    if (!end.isEmpty()) qobject_cast<QLineEdit*>(dlg.GetDlgItem(kEndEdit))->setText(end);
    const std::int32_t startMs = dlg.StartMs();
    const std::int32_t endMs = dlg.EndMs();
    const QString output = m_files.filePath(answer);
    if (!answer.isEmpty()) questions.saveAnswer = output;

    QTEST(dlg.OnSavePrc(), "outcome");

    QCOMPARE(questions.saveOffered, load ? QStringList{"Take"} : QStringList{});
    if (text.isEmpty()) {
      QVERIFY(questions.messages.empty());
    } else {
      QCOMPARE(questions.messages.size(), std::size_t{1});
      QCOMPARE(questions.messages[0].text, text);
      QTEST(questions.messages[0].caption, "caption");
      QTEST(questions.messages[0].icon, "icon");
    }
    QFile written(answer.isEmpty() ? QString() : output);
    QCOMPARE(written.exists(), !database.isEmpty());
    if (!database.isEmpty()) {
      QVERIFY(written.open(QIODevice::ReadOnly));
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

QTEST_MAIN(SaveTest)
#include "save_test.moc"
