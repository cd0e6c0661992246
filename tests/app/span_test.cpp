// The span fields and their up-down controls: steps by the arrow buttons and
// by the arrow keys, typed times, and how the two stay in step.
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app_fixtures.h"
#include "converterapp/converter_dlg.h"

using namespace converterapp;

class SpanTest : public QObject {
  Q_OBJECT

 private:
  apptest::ScratchSettings m_settings;
  QTemporaryDir m_dir;
  QString m_sound;  // 10.5 s

  static QLineEdit& Edit(CConverterDlg& dlg, int id) { return *qobject_cast<QLineEdit*>(dlg.GetDlgItem(id)); }
  static UpDown& Spin(CConverterDlg& dlg, int id) { return *qobject_cast<UpDown*>(dlg.GetDlgItem(id)); }

  // Types text into a field keystroke by keystroke, as a user does.
  static void Type(QLineEdit& edit, const QString& text) {
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClicks(&edit, text);
  }

  static void Click(UpDown& spin, int delta) {
    for (QToolButton* arrow : spin.findChildren<QToolButton*>()) {
      if (arrow->arrowType() == (delta > 0 ? Qt::UpArrow : Qt::DownArrow))
        QTest::mouseClick(arrow, Qt::LeftButton);
    }
  }

 private slots:
  void initTestCase() {
    m_sound = m_dir.filePath(QStringLiteral("tune.wav"));
    QVERIFY(apptest::WriteWave(m_sound, 10500));
  }

  void stepsAndTypedTimes_data() {
    QTest::addColumn<bool>("start");     // the start field, else the end field
    QTest::addColumn<QString>("typed");  // typed first unless empty
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<bool>("byKeys");  // arrow keys in the field, else the arrow buttons
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("position");
    QTest::newRow("05.250 up") << true << "00:00:05.250" << QList<int>{1} << false << "00:00:06.250" << 6250 << 6;
    QTest::newRow("05.250 up, down") << true << "00:00:05.250" << QList<int>{1, -1} << false << "00:00:05.250"
                                     << 5250 << 5;
    QTest::newRow("05.250 up by key") << true << "00:00:05.250" << QList<int>{1} << true << "00:00:06.250"
                                      << 6250 << 6;
    QTest::newRow("three downs by key") << true << "00:00:05.250" << QList<int>{-1, -1, -1} << true
                                        << "00:00:02.250" << 2250 << 2;
    QTest::newRow("start at the top, up") << true << "00:00:10.250" << QList<int>{1} << false << "00:00:10.250"
                                          << 10250 << 10;
    QTest::newRow("start at 0, down") << true << "" << QList<int>{-1} << false << "00:00:00.000" << 0 << 0;
    QTest::newRow("end at the top, up") << false << "" << QList<int>{1} << false << "00:00:10.500" << 10500 << 10;
    QTest::newRow("end down by key") << false << "" << QList<int>{-1} << true << "00:00:09.500" << 9500 << 9;
    QTest::newRow("typed 99 hours: kept, spin at the top")
        << true << "99:00:00" << QList<int>{} << false << "99:00:00" << 356400000 << 10;
    QTest::newRow("typed 99 hours, up: held at the top")
        << true << "99:00:00.123" << QList<int>{1} << false << "00:00:10.123" << 10123 << 10;
    QTest::newRow("typed negative: spin at 0") << false << "-3" << QList<int>{} << false << "-3" << -3000 << 0;
    QTest::newRow("typed negative, up: one step")
        << true << "00:00:-1.-500" << QList<int>{1} << false << "00:00:00.500" << 500 << 1;
  }
  void stepsAndTypedTimes() {
    QFETCH(bool, start);
    QFETCH(QString, typed);
    QFETCH(QList<int>, steps);
    QFETCH(bool, byKeys);
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OpenPath(m_sound);
    QLineEdit& edit = Edit(dlg, start ? kStartEdit : kEndEdit);
    UpDown& spin = Spin(dlg, start ? kStartSpin : kEndSpin);

    if (!typed.isEmpty()) Type(edit, typed);
    for (const int step : steps) {
      if (byKeys)
        QTest::keyClick(&edit, step > 0 ? Qt::Key_Up : Qt::Key_Down);
      else
        Click(spin, step);
    }

    QTEST(edit.text(), "shown");
    QTEST(start ? dlg.StartMs() : dlg.EndMs(), "ms");
    QTEST(spin.GetPos32(), "position");
    // The other end of the span is untouched.
    QCOMPARE(start ? dlg.EndMs() : dlg.StartMs(), start ? 10500 : 0);
  }

  void aStartAfterTheEndIsAccepted() {
    apptest::FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OpenPath(m_sound);
    Type(Edit(dlg, kEndEdit), QStringLiteral("00:00:05.000"));
    Type(Edit(dlg, kStartEdit), QStringLiteral("00:00:09"));
    QCOMPARE(dlg.StartMs(), 9000);
    QCOMPARE(dlg.EndMs(), 5000);
    QCOMPARE(Spin(dlg, kStartSpin).GetPos32(), 9);
    QCOMPARE(Spin(dlg, kEndSpin).GetPos32(), 5);
  }

  // Each notification carries the position and the proposed change; the
  // control does not add the change a second time after the handler.
  void theUpDownMovesOncePerStep() {
    UpDown spin;
    spin.SetRange32(0, 5);
    spin.SetPos32(2);
    QList<UpDown::Delta> seen;
    spin.SetDeltaHandler([&](const UpDown::Delta& d) {
      seen.append(d);
      return false;  // not taken: the control moves itself
    });
    spin.Step(+1);
    spin.Step(+1);
    spin.Step(+1);
    spin.Step(+1);
    QCOMPARE(spin.GetPos32(), 5);
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen[0].position, 2);
    QCOMPARE(seen[0].delta, 1);
    QCOMPARE(seen[3].position, 5);  // at the top the notification still comes

    spin.SetDeltaHandler([&](const UpDown::Delta&) { return true; });  // taken: left alone
    spin.Step(-1);
    QCOMPARE(spin.GetPos32(), 5);
  }
};

QTEST_MAIN(SpanTest)
#include "span_test.moc"
