// The main dialog: its controls, the three states, loading by drop, chooser
// and start-up file, the start of the media services and the menu commands.
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMimeData>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "app_fixtures.h"
#include "converterapp/about_dlg.h"
#include "converterapp/converter_app.h"
#include "converterapp/converter_dlg.h"
#include "converterapp/dialog_units.h"

using namespace converterapp;
using apptest::FakeQuestions;

namespace {

// Tries the control kinds in turn and returns the text of the first that fits. An id with no
// control gives a null pointer, which fails the casts and ends at the marker, so a missing control
// can't pass for one whose expected text is empty, such as the name field before a load.
QString Text(const CConverterDlg& dlg, int id) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(dlg.GetDlgItem(id))) return edit->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(dlg.GetDlgItem(id))) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(dlg.GetDlgItem(id))) return label->text();
  if (const auto* group = qobject_cast<const QGroupBox*>(dlg.GetDlgItem(id))) return group->title();
  return QStringLiteral("<no control>");
}

// The id must name an UpDown: the cast result is dereferenced unchecked, so a wrong id crashes the
// test instead of failing a comparison.
UpDown& Spin(const CConverterDlg& dlg, int id) { return *qobject_cast<UpDown*>(dlg.GetDlgItem(id)); }

// The start functions are handed over as plain function pointers and can't capture anything, so
// they count their calls in globals. The counts outlive a test, which is why the tests using them
// set them to 0 first.
int FailingStarts = 0;
bool FailingStart(std::string*) {
  ++FailingStarts;
  return false;
}
int CountedStarts = 0;
bool CountedStart(std::string*) {
  ++CountedStarts;
  return true;
}

}  // namespace

// Qt Test runs the private slots in the order declared, and a slot named with the suffix _data
// supplies the rows for the slot of the same name, which then runs once per row. The tests build
// their own dialogs and question objects, so no dialog state passes between them; the scratch
// folder and the settings are shared by the whole run.
class DialogTest : public QObject {
  Q_OBJECT

 private:
  // Lives as long as the test object, so dialogs built in the tests keep their settings in the
  // scratch place. A test that depends on what is stored there clears it first, since earlier
  // tests may have left values.
  apptest::ScratchSettings m_settings;
  // Holds the files the tests write and is deleted with the test object. The files stay until
  // then, so a name used by two tests refers to the same path.
  QTemporaryDir m_dir;

  // Writes a sound of the given length and returns its full path. Failure ends the whole run
  // through qFatal, because QVERIFY leaves its function with a bare return and so can't be used
  // where a value is returned. A name with a subfolder needs that folder made beforehand, as the
  // callers do with mkpath.
  QString Wave(const QString& name, std::uint32_t lengthMs) {
    const QString path = m_dir.filePath(name);
    if (!apptest::WriteWave(path, lengthMs)) qFatal("cannot write %s", qPrintable(path));
    return path;
  }
  // Makes a file that exists but holds no sound, for the state in which a file is loaded and its
  // length is 0.
  QString TextFile(const QString& name) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("not a sound\n") < 0) qFatal("cannot write");
    return path;
  }

 private slots:

  void dialogUnitsRoundToNearestPixel_data() {
    QTest::addColumn<int>("charWidth");
    QTest::addColumn<int>("charHeight");
    QTest::addColumn<QSize>("dialog");  // 223 x 119 units
    QTest::addColumn<QSize>("spin");    // 11 x 14 units
    // A horizontal unit is a quarter of the character width and a vertical unit an eighth of its
    // height. Here 223 * 6 / 4 = 334.5 goes up to 335 and 119 * 13 / 8 = 193.375 goes down to 193;
    // plain integer division would give 334 for the width.
    QTest::newRow("6x13") << 6 << 13 << QSize(335, 193) << QSize(17, 23);
    QTest::newRow("7x16") << 7 << 16 << QSize(390, 238) << QSize(19, 28);
    // The row where cutting off fractions would show most: 501.75, 24.75 and 36.75 become 502, 25
    // and 37, while 312.375 stays at 312.
    QTest::newRow("9x21") << 9 << 21 << QSize(502, 312) << QSize(25, 37);
  }
  void dialogUnitsRoundToNearestPixel() {
    QFETCH(int, charWidth);
    QFETCH(int, charHeight);
    const DialogUnits du(charWidth, charHeight);
    QTEST(du.Size(223, 119), "dialog");
    QTEST(du.Size(11, 14), "spin");
  }

  // The expected size is worked out from the dialog's own font, so the test holds on a machine
  // with other fonts. Two point sizes show that the size follows the font and isn't a fixed number
  // of pixels.
  void dialogKeepsItsProportionsAtAnyFontSize() {
    FakeQuestions questions;
    for (const int points : {8, 16}) {
      QFont font = QApplication::font();
      font.setPointSize(points);
      QApplication::setFont(font);
      CConverterDlg dlg(questions);
      // The controls' template, and the waveform band below it.
      const QSize units = DialogUnits(dlg.font()).Size(223, 239);
      // Equal minimum and maximum sizes are what keep the user from resizing the window; the
      // controls are placed for this one size.
      QCOMPARE(dlg.minimumSize(), units);
      QCOMPARE(dlg.maximumSize(), units);
      QVERIFY(!(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }
    QApplication::setFont(QFont());
  }

  // The state right after OnInitDialog with no file: the time fields, their labels, Save and the
  // fade box are disabled until there is a sound to work on. The name field counts as enabled
  // although it is read-only, so its text can still be selected and copied.
  void controlsOfTheTemplate_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("choose") << 1001 << "Choose Sound File..." << true;
    QTest::newRow("name") << 1002 << "" << true;
    QTest::newRow("save") << 1004 << "Save Quavette PRC File..." << false;
    QTest::newRow("group") << 1005 << "Select a sound or music file to use with Quavette:" << true;
    QTest::newRow("start") << 1011 << "" << false;
    QTest::newRow("end") << 1013 << "" << false;
    QTest::newRow("start label") << 1014 << "Start:" << false;
    QTest::newRow("end label") << 1015 << "End:" << false;
    QTest::newRow("fade the ends") << 1018 << "&Fade the ends: 10 ms" << false;
  }
  void controlsOfTheTemplate() {
    QFETCH(int, id);
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    QTEST(Text(dlg, id), "text");
    QTEST(dlg.GetDlgItem(id)->isEnabled(), "enabled");
  }

  void tabOrderAndTheButtonsLook() {
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    QList<int> order;
    QWidget* w = dlg.GetDlgItem(kChooseButton);
    // Walks Qt's focus chain, which is a ring, from Choose until it comes round again. The isEmpty
    // test lets the first step through, as the walk starts on the very control that ends it, and
    // the guard stops a chain that never returns to Choose.
    for (int guard = 0; guard < 100 && (order.isEmpty() || w != dlg.GetDlgItem(kChooseButton));
         ++guard, w = w->nextInFocusChain()) {
      // Children of other widgets are in the chain too, so only direct children of the dialog that
      // take Tab are kept. Disabled controls are still listed, because the focus policy is looked
      // at and not the enabled state; that is why the time fields and Save appear before any load.
      if (w->parentWidget() == &dlg && (w->focusPolicy() & Qt::TabFocus)) order.append(w->objectName().toInt());
    }
    QCOMPARE(order, (QList<int>{1001, 1003, 1011, 1013, 1004, kWaveformBand}));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Quavette Converter"));
    // The pictures are SVG: without Qt's SVG plug-in at run time Play shows its text.
    QVERIFY(QFile::exists(QStringLiteral(":/icons/5.svg")));
    QVERIFY(QFile::exists(QStringLiteral(":/icons/144.svg")));
    const auto* play = qobject_cast<QPushButton*>(dlg.GetDlgItem(kPlayButton));
    // Exactly one of the two must be present: with an icon the text is empty, and without one the
    // text has to be there, or the button would be blank.
    QVERIFY(play->icon().isNull() != play->text().isEmpty());
    QVERIFY(qobject_cast<QPushButton*>(dlg.GetDlgItem(kChooseButton))->isDefault());
    QVERIFY(qobject_cast<QLineEdit*>(dlg.GetDlgItem(kNameEdit))->isReadOnly());
    QVERIFY(dlg.acceptDrops());
  }

  // The three states of the dialog, reached by dropping a file.
  void statesAfterALoad_data() {
    QTest::addColumn<QString>("file");  // empty: nothing loaded
    QTest::addColumn<int>("lengthMs");  // of the sound written; -1: not a sound
    QTest::addColumn<QString>("endText");
    QTest::addColumn<int>("seconds");   // top of both spins' range, end spin position
    QTest::addColumn<bool>("enabled");  // time fields, labels and Save
    QTest::newRow("no file loaded") << "" << 0 << "" << 0 << false;
    // A file that is no sound still counts as loaded: its name is shown and the times read zero,
    // but the fields and Save stay disabled because there is nothing to cut or save.
    QTest::newRow("not a sound: length 0") << "notes.txt" << -1 << "00:00:00.000" << 0 << false;
    // The spins count whole seconds and drop the rest, so 59999 ms gives 59 and not 60. In the
    // same way 500 ms gives 0, which leaves the spins no room to move although the sound itself
    // can be saved.
    QTest::newRow("59999 ms") << "long.wav" << 59999 << "00:00:59.999" << 59 << true;
    QTest::newRow("500 ms") << "short.wav" << 500 << "00:00:00.500" << 0 << true;
    QTest::newRow("10500 ms") << "My Song.wav" << 10500 << "00:00:10.500" << 10 << true;
  }
  void statesAfterALoad() {
    QFETCH(QString, file);
    QFETCH(int, lengthMs);
    QFETCH(QString, endText);
    QFETCH(int, seconds);
    QFETCH(bool, enabled);
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.show();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // check at the end needs the window to be active first.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    if (!file.isEmpty()) {
      const QString path = lengthMs < 0 ? TextFile(file) : Wave(file, static_cast<std::uint32_t>(lengthMs));
      dlg.OnDropFiles({path});
    }

    QCOMPARE(dlg.FileLoaded(), !file.isEmpty());
    QCOMPARE(Text(dlg, kNameEdit), file);
    // The row's -1 only marks a file that is no sound; the dialog itself has to report 0 for it,
    // as it does with nothing loaded.
    QCOMPARE(dlg.LengthMs(), std::max(lengthMs, 0));
    QCOMPARE(dlg.StartMs(), 0);
    QCOMPARE(dlg.EndMs(), std::max(lengthMs, 0));
    QCOMPARE(Text(dlg, kStartEdit), file.isEmpty() ? QString() : QStringLiteral("00:00:00.000"));
    QCOMPARE(Text(dlg, kEndEdit), endText);
    for (const int id : {kStartSpin, kEndSpin}) {
      QCOMPARE(Spin(dlg, id).Lower(), 0);
      QCOMPARE(Spin(dlg, id).Upper(), seconds);
    }
    QCOMPARE(Spin(dlg, kStartSpin).GetPos32(), 0);
    QCOMPARE(Spin(dlg, kEndSpin).GetPos32(), seconds);
    for (const int id : {kStartEdit, kEndEdit, kSaveButton, kStartLabel, kEndLabel})
      QCOMPARE(dlg.GetDlgItem(id)->isEnabled(), enabled);
    // These stay enabled in all the states, unlike the time fields they stand beside. With nothing
    // loaded the spins are held still by their range of 0 to 0 and not by being disabled.
    for (const int id : {kChooseButton, kPlayButton, kNameEdit, kStartSpin, kEndSpin})
      QVERIFY(dlg.GetDlgItem(id)->isEnabled());
    // A load of a sound hands the focus and Enter to Save.
    const int focused = enabled ? kSaveButton : kChooseButton;
    QCOMPARE(QApplication::focusWidget(), dlg.GetDlgItem(focused));
    QVERIFY(qobject_cast<QPushButton*>(dlg.GetDlgItem(focused))->isDefault());
  }

  // Narrows the span of the first sound and then loads a longer one. Had the old end been kept,
  // the second sound would be cut at 7250 ms; had the old range been kept, its end spin would stop
  // at 10 instead of 59.
  void secondLoadResetsTheSpan() {
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OnDropFiles({Wave("first.wav", 10500)});
    // Setting the text is enough to move the span: the comparisons below follow at once, with no
    // Enter and no change of focus in between.
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(kStartEdit))->setText(QStringLiteral("00:00:03.000"));
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(kEndEdit))->setText(QStringLiteral("00:00:07.250"));
    QCOMPARE(dlg.StartMs(), 3000);
    QCOMPARE(dlg.EndMs(), 7250);

    dlg.OnDropFiles({Wave("second.wav", 59999)});
    QCOMPARE(Text(dlg, kNameEdit), QStringLiteral("second.wav"));
    QCOMPARE(dlg.StartMs(), 0);
    QCOMPARE(dlg.EndMs(), 59999);
    QCOMPARE(Text(dlg, kStartEdit), QStringLiteral("00:00:00.000"));
    QCOMPARE(Text(dlg, kEndEdit), QStringLiteral("00:00:59.999"));
    QCOMPARE(Spin(dlg, kStartSpin).GetPos32(), 0);
    QCOMPARE(Spin(dlg, kEndSpin).Upper(), 59);
    QCOMPARE(Spin(dlg, kEndSpin).GetPos32(), 59);
  }

  // A path that names nothing, and an answer that is cancelled, leave the
  // loaded file, its name and the span as they were.
  void refusedLoadsChangeNothing_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("path");
    QTest::newRow("drop of a missing file") << "drop" << "/nonexistent/other.wav";
    QTest::newRow("drop of an empty path") << "drop" << "";
    QTest::newRow("empty drop") << "drop-nothing" << "";
    // The fake chooser is given no answer here, which stands for the user pressing Cancel.
    QTest::newRow("Open cancelled") << "choose" << "";
  }
  void refusedLoadsChangeNothing() {
    QFETCH(QString, route);
    QFETCH(QString, path);
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    const QString loaded = Wave("kept.wav", 10500);
    dlg.OnDropFiles({loaded});
    // Moves the start away from 0, so that a refused load which still reset the span would be
    // noticed. After a real load the start would read 0 and its spin 0, not 2500 and 2.
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(kStartEdit))->setText(QStringLiteral("00:00:02.500"));

    if (route == QLatin1String("drop")) dlg.OnDropFiles({path});
    if (route == QLatin1String("drop-nothing")) dlg.OnDropFiles({});
    if (route == QLatin1String("choose")) dlg.OnChooseFile();

    QCOMPARE(dlg.FileName(), QStringLiteral("kept.wav"));
    QCOMPARE(Text(dlg, kNameEdit), QStringLiteral("kept.wav"));
    QCOMPARE(QString::fromStdString(dlg.FilePath()), QFileInfo(loaded).absoluteFilePath());
    QCOMPARE(dlg.StartMs(), 2500);
    QCOMPARE(dlg.EndMs(), 10500);
    QCOMPARE(Spin(dlg, kStartSpin).GetPos32(), 2);
  }

  void displayNameOfADroppedPath_data() {
    QTest::addColumn<QString>("path");  // relative to the scratch folder
    QTest::addColumn<QString>("name");
    // The display name is the last piece of the path that isn't empty. Split at the separators,
    // the doubled ones give empty pieces, which are passed over, and the trailing ones must not
    // turn the name into an empty text.
    QTest::newRow("doubled and trailing separators") << "//Loops//" << "Loops";
    QTest::newRow("a folder is loaded like a file") << "Loops" << "Loops";
    // The root path has no piece to show, so the name of the file loaded before stays, while the
    // load itself goes ahead: the length drops from 500 to 0 and Save is disabled, as for the
    // other folders.
    QTest::newRow("no piece at all keeps the name") << "/" << "before.wav";
  }
  void displayNameOfADroppedPath() {
    QFETCH(QString, path);
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("Loops")));
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.OnDropFiles({Wave("before.wav", 500)});
    // The root is passed as it stands. Joined to the scratch folder it would name that folder, and
    // the row would no longer test a path without pieces.
    dlg.OnDropFiles({path == QLatin1String("/") ? path : m_dir.path() + QLatin1Char('/') + path});
    QTEST(dlg.FileName(), "name");
    QTEST(Text(dlg, kNameEdit), "name");
    QVERIFY(dlg.FileLoaded());
    QCOMPARE(dlg.LengthMs(), 0);
    QVERIFY(!dlg.GetDlgItem(kSaveButton)->isEnabled());
  }

  // Goes through the real drag events and not through OnDropFiles, so it also covers accepting the
  // drag and turning its URLs into local paths. The three lengths differ, so a wrong choice of
  // file would show in the length as well as in the name.
  void aDropOfThreeFilesLoadsTheFirst() {
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Wave("one.wav", 500)), QUrl::fromLocalFile(Wave("two.wav", 10500)),
                  QUrl::fromLocalFile(Wave("three.wav", 59999))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &drop);
    QCOMPARE(dlg.FileName(), QStringLiteral("one.wav"));
    QCOMPARE(dlg.LengthMs(), 500);
  }

  // A file manager deletes its file after a drop taken as a move.
  void aDropIsTakenAsACopy_data() {
    QTest::addColumn<int>("actions");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("proposed");  // what the source proposes
    QTest::newRow("a move asked for with Shift")
        << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::ShiftModifier) << int(Qt::MoveAction);
    QTest::newRow("a copy") << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::ControlModifier)
                            << int(Qt::CopyAction);
  }
  void aDropIsTakenAsACopy() {
    QFETCH(int, actions);
    QFETCH(int, modifiers);
    QFETCH(int, proposed);
    const auto offered = Qt::DropActions(actions);
    const auto keys = Qt::KeyboardModifiers(modifiers);
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    const QString path = Wave("kept.wav", 500);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), offered, &data, Qt::LeftButton, keys);
    QDragMoveEvent move(QPoint(6, 6), offered, &data, Qt::LeftButton, keys);
    QDropEvent drop(QPointF(6, 6), offered, &data, Qt::LeftButton, keys);
    for (QDropEvent* event : {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
      // Checks the premise before the dialog sees the event: Qt works out the proposed action from
      // the offered actions and the keys held, Shift giving a move and Ctrl a copy. If this didn't
      // hold, the Shift row would pass without testing anything.
      QCOMPARE(int(event->proposedAction()), proposed);
      QApplication::sendEvent(&dlg, event);
      QVERIFY(event->isAccepted());
      // Accepting the proposed action would pass the row with Ctrl but report a move in the one
      // with Shift. The dialog has to set the copy itself, on the enter and move events as well as
      // on the drop.
      QCOMPARE(event->dropAction(), Qt::CopyAction);
    }
    QCOMPARE(dlg.FileName(), QStringLiteral("kept.wav"));
    QVERIFY(QFile::exists(path));
  }

  // When the source offers no copy, taking the drop could only be reported as a move, so the
  // dialog must turn it down at the enter event and again at the drop, and load nothing.
  void aDropThatCanOnlyMoveIsRefused() {
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    const QString path = Wave("kept.wav", 500);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QDropEvent drop(QPointF(6, 6), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    for (QDropEvent* event : {static_cast<QDropEvent*>(&enter), &drop}) {
      QApplication::sendEvent(&dlg, event);
      QVERIFY(!event->isAccepted());
    }
    QVERIFY(!dlg.FileLoaded());
    QVERIFY(QFile::exists(path));
  }

  void chooseLoadsTheChosenFile() {
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    // The inner dot in the name checks that the file name is shown whole and not cut at its first
    // dot.
    questions.openAnswer = Wave("Take.1.wav", 10500);
    QTest::mouseClick(dlg.GetDlgItem(kChooseButton), Qt::LeftButton);
    QCOMPARE(questions.openAsked, 1);
    QCOMPARE(dlg.FileName(), QStringLiteral("Take.1.wav"));
    QCOMPARE(dlg.EndMs(), 10500);
    QVERIFY(dlg.GetDlgItem(kSaveButton)->isEnabled());
  }

  // The first entry is the program's own name, so the start-up file is the second, and what
  // follows is ignored. The path arrives as one entry with its blanks, the shell having taken the
  // quotes off, so it must not be split or joined again.
  void startupFileIsTheFirstArgument_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");  // "<none>": no start-up file
    QTest::newRow("no argument") << QStringList{"quavette-converter"} << "<none>";
    QTest::newRow("one path") << QStringList{"quavette-converter", "a.mp3"} << "a.mp3";
    QTest::newRow("quoted path with blanks, then more words")
        << QStringList{"quavette-converter", "/music/My Songs/Take 1.wav", "more", "words"}
        << "/music/My Songs/Take 1.wav";
  }
  void startupFileIsTheFirstArgument() {
    QFETCH(QStringList, arguments);
    QTEST(CConverterApp::GetStartupFile(arguments).value_or(QStringLiteral("<none>")), "file");
  }

  // A file given at start is loaded inside OnInitDialog. Unlike a drop, it leaves the focus and
  // the default button on Choose, even though the sound is good and Save is enabled.
  void startupFileOpensWithTheFocusOnChoose() {
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("My Songs")));
    const QString path = Wave(QStringLiteral("My Songs/Take 1.wav"), 59999);
    FakeQuestions questions;
    CConverterDlg dlg(questions,
                      CConverterApp::GetStartupFile({QStringLiteral("quavette-converter"), path, "more"}));
    QVERIFY(dlg.OnInitDialog());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QCOMPARE(dlg.FileName(), QStringLiteral("Take 1.wav"));
    QCOMPARE(Spin(dlg, kEndSpin).Upper(), 59);
    QCOMPARE(Spin(dlg, kEndSpin).GetPos32(), 59);
    QVERIFY(dlg.GetDlgItem(kSaveButton)->isEnabled());
    QCOMPARE(QApplication::focusWidget(), dlg.GetDlgItem(kChooseButton));
    QVERIFY(qobject_cast<QPushButton*>(dlg.GetDlgItem(kChooseButton))->isDefault());
    QVERIFY(!qobject_cast<QPushButton*>(dlg.GetDlgItem(kSaveButton))->isDefault());
  }

  void withoutMediaServicesOneMessageAndNoWindow() {
    FakeQuestions questions;
    FailingStarts = 0;
    // The dialog gets only a pointer to the services, so they are declared before it and are
    // destroyed after it.
    MediaServices failing(&FailingStart);
    // A good start-up file is passed on purpose: when the services fail, OnInitDialog must return
    // false before loading it, with one message and no window.
    CConverterDlg dlg(questions, Wave("never.wav", 500), &failing);
    QVERIFY(!dlg.OnInitDialog());
    QCOMPARE(FailingStarts, 1);
    QCOMPARE(questions.messages.size(), std::size_t{1});
    QCOMPARE(questions.messages[0].caption, QStringLiteral("Media Libraries Required"));
    QVERIFY(questions.messages[0].text.startsWith(
        QStringLiteral("Could not initialize the media libraries.  Please make sure they are installed.  ")));
    QCOMPARE(questions.messages[0].icon, apptest::MessageIcon::None);
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.FileLoaded());
  }

  // Both dialogs initialise well, yet the start function runs once: the shared services object
  // remembers that it has started, and the second dialog uses that result.
  void mediaServicesStartOnceForTheDialogsThatShareThem() {
    FakeQuestions questions;
    CountedStarts = 0;
    MediaServices counted(&CountedStart);
    CConverterDlg first(questions, std::nullopt, &counted);
    CConverterDlg second(questions, std::nullopt, &counted);
    QVERIFY(first.OnInitDialog());
    QVERIFY(second.OnInitDialog());
    QCOMPARE(CountedStarts, 1);
    QVERIFY(questions.messages.empty());
  }

  void systemCommands_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("about");
    QTest::addColumn<QStringList>("pages");
    QTest::newRow("16: About") << 16 << true << 1 << QStringList{};
    QTest::newRow("17: the maker's page") << 17 << true << 0 << QStringList{MakerUrl()};
    // Windows asks programs to mask the low four bits of a system command. Doing so here would
    // turn 19 into 16 and open the About box, and 17 would become 16 too, so the command has to be
    // compared whole.
    QTest::newRow("19: low bits are not masked") << 19 << false << 0 << QStringList{};
    QTest::newRow("close") << 0xF060 << false << 0 << QStringList{};
  }
  void systemCommands() {
    QFETCH(int, command);
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    QTEST(dlg.OnSysCommand(command), "handled");
    QTEST(questions.aboutShown, "about");
    QTEST(questions.pagesOpened, "pages");
  }

  void theMenuOffersBothCommands() {
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    QStringList texts;
    // Triggers the actions as a user's click would, so the wiring from the menu to the handlers is
    // tested and not just the texts.
    for (QAction* action : dlg.SystemMenu().actions()) {
      if (action->isSeparator()) continue;
      texts.append(action->text());
      action->trigger();
    }
    QCOMPARE(texts, (QStringList{"About Quavette Converter...", "Go To Brindlewick Network"}));
    QCOMPARE(questions.aboutShown, 1);
    QCOMPARE(questions.pagesOpened, QStringList{MakerUrl()});
  }

  // A right click on the name or a time field offers the field's own edit
  // menu and, after a separator, the window's two commands.
  void fieldMenusOfferTheWindowCommands_data() {
    QTest::addColumn<int>("id");
    QTest::newRow("name") << int{kNameEdit};
    QTest::newRow("start") << int{kStartEdit};
    QTest::newRow("end") << int{kEndEdit};
  }
  void fieldMenusOfferTheWindowCommands() {
    QFETCH(int, id);
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.OpenPath(Wave("menu.wav", 2000));
    QWidget* field = dlg.GetDlgItem(id);
    QStringList texts;
    // The timer is set before the click because the menu runs its own event loop: sending the
    // event doesn't return until the menu closes. The function fires inside that loop, reads the
    // entries, triggers About and closes the menu. If no menu is up, the list stays empty and the
    // size check below fails.
    QTimer::singleShot(0, [&texts] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) texts.append(action->isSeparator() ? "-" : action->text());
      for (QAction* action : menu->actions()) {
        if (action->text() == QLatin1String("About Quavette Converter...")) action->trigger();
      }
      menu->close();
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field, &click);
    // The window's part makes up the last four entries, so more than four means that the field's
    // own edit entries are there as well.
    QVERIFY2(texts.size() > 4, qPrintable(texts.join('|')));
    QVERIFY2(texts.join('|').contains(QStringLiteral("Copy")), qPrintable(texts.join('|')));
    QCOMPARE(texts.mid(texts.size() - 4),
             (QStringList{"-", "About Quavette Converter...", "-", "Go To Brindlewick Network"}));
    QCOMPARE(questions.aboutShown, 1);
  }

  // A long name shows its start once it is set.
  void aLongNameShowsItsStart() {
    FakeQuestions questions;
    CConverterDlg dlg(questions);
    QVERIFY(dlg.OnInitDialog());
    dlg.show();
    const QString name = QStringLiteral("A rather long recording of the dawn chorus in the garden, take 12.wav");
    dlg.OnDropFiles({Wave(name, 500)});
    const auto* edit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(kNameEdit));
    QCOMPARE(edit->text(), name);
    // QLineEdit scrolls to keep its cursor in view, and setText leaves the cursor at the end.
    // Without moving it back to 0 a long name would show only its tail.
    QCOMPARE(edit->cursorPosition(), 0);
  }

  // The choosers start in the sound's folder; with none loaded, in the folder
  // last chosen in, kept between runs in settings that the test points at a
  // scratch folder.
  void choosersStartInTheSoundsFolderAndRememberTheLast() {
    // Starts from a state with no remembered folder; otherwise the first folder offered could be
    // one left by an earlier test and not the home folder.
    QSettings().clear();
    QVERIFY(QSettings().fileName().startsWith(m_settings.Path()));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("Sounds")));
    const QString sound = Wave(QStringLiteral("Sounds/kept.wav"), 500);
    const QString folder = QFileInfo(sound).absolutePath();
    {
      FakeQuestions questions;
      CConverterDlg dlg(questions);
      QVERIFY(dlg.OnInitDialog());
      questions.openAnswer = sound;
      dlg.OnChooseFile();
      dlg.OnChooseFile();
      // The first question comes with nothing loaded and nothing remembered, so it offers the home
      // folder. Its answer loads the sound, and the second question offers that sound's folder.
      QCOMPARE(questions.foldersOffered, (QStringList{QDir::homePath(), folder}));
    }
    FakeQuestions nextRun;
    CConverterDlg dlg(nextRun);
    QVERIFY(dlg.OnInitDialog());
    dlg.OnChooseFile();
    // A new dialog with nothing loaded stands for the next run: the folder can only have come from
    // the settings.
    QCOMPARE(nextRun.foldersOffered, QStringList{folder});
  }

  // "Fade the ends" sits under "Hear as saved", on its left edge, clear of
  // every other control, with a mnemonic of its own; it starts off and is
  // left as the user last set it, from one run to the next.
  void fadeTheEndsIsKeptBetweenRuns() {
    QSettings().clear();
    // The click at the end of a pass flips the box, so the next pass must find the opposite: off
    // at first, then on, then off again. Three passes show that both values are stored.
    for (const bool was : {false, true, false}) {
      FakeQuestions questions;
      CConverterDlg dlg(questions);
      QVERIFY(dlg.OnInitDialog());
      auto* fade = qobject_cast<QCheckBox*>(dlg.GetDlgItem(kFadeEndsCheck));
      const QWidget* hear = dlg.GetDlgItem(kHearAsSavedCheck);
      QVERIFY(fade && hear);
      QCOMPARE(fade->isChecked(), was);  // as the previous run left it
      QCOMPARE(fade->x(), hear->x());
      QVERIFY(fade->y() >= hear->geometry().bottom());
      QVERIFY(dlg.rect().contains(fade->geometry()));
      QSet<QChar> mnemonics;
      for (const QObject* child : dlg.children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        // Menus and other windows are children of the dialog too, but their geometry is in screen
        // coordinates and can't be compared with that of a control.
        if (widget == nullptr || widget == fade || widget->isWindow()) continue;
        // The group box is a frame around other controls, so overlapping it is no clash.
        if (widget->objectName() != QString::number(kGroupBox))
          QVERIFY2(!widget->geometry().intersects(fade->geometry()), qPrintable(widget->objectName()));
        // Controls are named by their id, which is how Text finds them again. The letter after the
        // ampersand is the mnemonic, taken in lower case because Alt+F and Alt+f are the same key
        // press.
        const qsizetype amp = Text(dlg, widget->objectName().toInt()).indexOf(QLatin1Char('&'));
        if (amp >= 0) mnemonics.insert(Text(dlg, widget->objectName().toInt()).at(amp + 1).toLower());
      }
      QVERIFY(!mnemonics.contains(QLatin1Char('f')));
      // The box is disabled until a sound is loaded, and click() does nothing on a disabled
      // button, so without this load the setting would never change.
      dlg.OpenPath(Wave(QStringLiteral("fade.wav"), 500));
      fade->click();
    }
  }

  // What the open chooser offers: the kinds of file the program reads, then
  // every file.
  void theOpenChoosersFilters() {
    const QStringList filters = OpenChooserFilters();
    QCOMPARE(filters.size(), 2);
    QVERIFY(filters[0].startsWith(QStringLiteral("Sound and music files (")));
    for (const char* pattern : {"*.wav", "*.aiff", "*.au", "*.mp3", "*.mp2", "*.m4a", "*.aac", "*.mp4", "*.mov",
                                "*.flac", "*.ogg", "*.opus", "*.wma", "*.hqx", "*.mid", "*.midi", "*.kar", "*.rmi",
                                "*.prc"})
      QVERIFY2(filters[0].contains(QLatin1String(pattern) + QLatin1Char(' ')) ||
                   filters[0].contains(QLatin1String(pattern) + QLatin1Char(')')),
               pattern);
    QVERIFY(filters[0].contains(QStringLiteral("*.MP3 ")));  // names are matched as spelt
    QCOMPARE(filters[1], QStringLiteral("All Files (*)"));
  }

  // Qt's choosers as the program shows them: in a folder of sounds, every
  // column of the list is as wide as what it shows, and the list holds them
  // all side by side.
  void choosersShowTheirColumnsWhole_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
  }
  void choosersShowTheirColumnsWhole() {
    QFETCH(bool, save);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // 60 MiB, of which nothing is written.
    QFile big(folder.filePath(QStringLiteral("Evening chorus, long take.prc")));
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64{60} << 20));
    big.close();
    QVERIFY(apptest::WriteWave(folder.filePath(QStringLiteral("chime.wav")), 100));
    // The sound is filtered out when saving, which leaves the .prc file alone; the open chooser
    // lists both.
    const int rows = save ? 1 : 2;  // the save chooser lists databases only

    DesktopQuestions questions;
    // A failing QVERIFY inside the timer's function leaves only that function. This flag is set at
    // its very end, so the check after the chooser tells whether it ran through.
    bool checked = false;
    // Fires inside the chooser's event loop, as the call that opens the chooser blocks until it is
    // closed. That also keeps the captured locals alive while the function runs.
    QTimer::singleShot(0, [&] {
      QFileDialog* chooser = nullptr;
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && qobject_cast<QFileDialog*>(widget)) chooser = qobject_cast<QFileDialog*>(widget);
      QVERIFY(chooser);
      // Closes the chooser however the function is left. Without it a failed check would leave the
      // chooser open and the test waiting for an answer.
      const auto close = qScopeGuard([chooser] { chooser->reject(); });
      auto* list = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
      QVERIFY(list && list->isVisible());
      // The file model reads the folder in the background, so the rows turn up some time after the
      // chooser does and have to be waited for.
      QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), rows);
      // Two conditions: no column is narrower than its contents, and the contents together fit the
      // visible width. The first alone would also hold for a list that has to be scrolled
      // sideways.
      const auto whole = [list] {
        const QAbstractItemView& view = *list;  // where the size hint is public
        int needed = 0;
        for (int column = 0; column < list->header()->count(); ++column) {
          const int contents = view.sizeHintForColumn(column);
          if (list->header()->sectionSize(column) < contents) return false;
          needed += contents;
        }
        return needed <= list->viewport()->width();
      };
      QTRY_VERIFY(whole());
      checked = true;
    });
    if (save) {
      (void)questions.AskSavePath(folder.path(), QStringLiteral("chime.prc"));
    } else {
      (void)questions.AskOpenPath(folder.path());
    }
    QVERIFY(checked);
  }

  void aboutBoxShowsItsTextsUncut() {
    About about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Quavette Converter"));
    QStringList texts;
    const QLabel* icon = about.findChild<QLabel*>(QStringLiteral("icon"));
    QVERIFY(icon);
    for (const QLabel* label : about.findChildren<QLabel*>()) {
      if (label == icon) continue;
      texts.append(label->text());
      // A label's size hint is the room its text needs, so a hint wider than the label means that
      // the text is cut off.
      QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
      QVERIFY(about.rect().contains(label->geometry()));
      QVERIFY2(!label->geometry().intersects(icon->geometry()), qPrintable(label->text()));
    }
    QVERIFY(texts.contains(QStringLiteral("Quavette Converter v1.0")));
    QVERIFY(texts.join('\n').contains(QStringLiteral("More Info: ")));
    QVERIFY(texts.join('\n').contains(MakerUrl()));
    QVERIFY(about.findChild<QPushButton*>()->isDefault());
  }

  // The About box in dialog units: 198 x 77, OK (50 x 14) at 74,56, the
  // texts at 16,12, 16,21 and 16,38, the icon in 21 x 20 at 150,26, drawn for
  // the screen's pixels. A web address too long for its place widens the box
  // and moves the icon right by as much: its distance to the text and to the
  // box's right edge stay as laid out.
  void aboutBoxInDialogUnits_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("grows");
    QTest::newRow("short address") << "https://q.example/" << false;
    QTest::newRow("long address") << "https://brindlewick.example/quavette/converter/about/more/info/" << true;
  }
  void aboutBoxInDialogUnits() {
    QFETCH(QString, url);
    QFETCH(bool, grows);
    About about(url);
    const DialogUnits du(about.font());
    const QLabel* icon = about.findChild<QLabel*>(QStringLiteral("icon"));
    QVERIFY(icon);
    const QLabel* moreInfo = nullptr;
    QList<QRect> texts;
    for (const QLabel* label : about.findChildren<QLabel*>()) {
      if (label == icon) continue;
      // Finds the label with the address by its text, so that its right edge can be measured after
      // the box has grown.
      if (label->text().contains(url)) moreInfo = label;
      texts.append(label->geometry());
    }
    QVERIFY(moreInfo);
    // findChildren gives no order by place, so the labels are sorted from top to bottom to match
    // the list of places, whose tops are at 12, 21 and 38 units.
    std::sort(texts.begin(), texts.end(), [](const QRect& a, const QRect& b) { return a.y() < b.y(); });
    QCOMPARE(texts.size(), 3);
    const QRect places[] = {du.Rect(16, 12, 123, 10), du.Rect(16, 21, 130, 10), du.Rect(16, 38, 120, 10)};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(texts[i].topLeft(), places[i].topLeft());
      // Widths are left out here because the address label may be wider than its place; the next
      // check deals with that one.
      QCOMPARE(texts[i].height(), places[i].height());
    }
    QCOMPARE(moreInfo->width() > places[2].width(), grows);

    // Grown by as much as the address runs past its place.
    const int overrun = grows ? moreInfo->geometry().right() - places[2].right() : 0;
    QCOMPARE(about.size(), du.Size(198, 77) + QSize(overrun, 0));
    QCOMPARE(icon->geometry(), du.Rect(150, 26, 21, 20).translated(overrun, 0));
    const QRect ok = about.findChild<QPushButton*>()->geometry();
    QCOMPARE(ok.size(), du.Size(50, 14));
    QCOMPARE(ok.y(), du.Y(56));
    // At its laid-out place the button is centred, as (198 - 50) / 2 = 74, and it has to stay
    // centred when the box widens. One pixel is allowed for the rounding of the halves.
    QVERIFY(qAbs(ok.center().x() - about.width() / 2) <= 1);

    // The icon fills its place's shorter side, at the screen's pixel ratio.
    const QPixmap pixmap = icon->pixmap();
    // With characters of 7 x 16 pixels the place is 37 wide and 40 high, so the icon is a square
    // of 37. On a screen with pixel ratio 2 its pixmap then holds 74 x 74 pixels but still
    // measures 37 in the layout.
    const int side = std::min(du.X(21), du.Y(20));
    QCOMPARE(pixmap.devicePixelRatio(), about.devicePixelRatioF());
    QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(side, side));
    QCOMPARE(icon->alignment(), Qt::AlignCenter);
  }
};

// Creates the QApplication that widgets need and then runs the slots. The moc output is included
// below because the Q_OBJECT class is declared in a source file and not in a header; without it
// the program doesn't link.
QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
