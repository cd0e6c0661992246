#include "converterapp/converter_dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>
#include <QStyle>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "converterapp/dialog_units.h"
#include "playback_input_filter.h"
#include "soundexport/names.h"
#include "timetext/time_text.h"

namespace converterapp {

namespace {

// Resolves a native path to what the media layer opens: the absolute path in
// the file system's encoding. Refused (false, resolved untouched) when the
// path is empty or names nothing, so a stale drop or a vanished start-up file
// leaves the loaded file as it was. A folder is accepted like a file; it
// loads with length 0.
bool ResolveNativePath(const QString& path, std::string& resolved) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  if (!info.exists()) return false;
  resolved = QFile::encodeName(info.absoluteFilePath()).toStdString();
  return true;
}

// Hands the Save command's questions and messages to the dialog's.
class SaveQuestions final : public soundexport::SaveUi {
 public:
  explicit SaveQuestions(DialogQuestions& questions) : m_questions(questions) {}
  ~SaveQuestions() override { RestoreCursor(); }
  SaveQuestions(const SaveQuestions&) = delete;
  SaveQuestions& operator=(const SaveQuestions&) = delete;

  std::optional<soundexport::OutputChoice> AskOutputPath(const std::string& defaultName) override {
    const std::optional<QString> path = m_questions.AskSavePath(QString::fromStdString(defaultName));
    if (!path) return std::nullopt;
    // The conversion runs on this thread; the cursor says the program is busy.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_busy = true;
    std::string chosen = QFile::encodeName(*path).toStdString();
    // The file chooser asks before it returns a file that exists: what stands
    // there now is what the user agreed to replace. A name that was free
    // when chosen is never taken from a file that appears meanwhile.
    struct stat st {};
    const bool agreed = ::lstat(chosen.c_str(), &st) == 0;
    return soundexport::OutputChoice{std::move(chosen), agreed};
  }

  void ShowMessage(const soundexport::SaveMessage& message) override {
    RestoreCursor();
    m_questions.ShowMessage(QString::fromStdString(message.text), QString::fromStdString(message.caption),
                            message.icon);
  }

 private:
  void RestoreCursor() {
    if (m_busy) QApplication::restoreOverrideCursor();
    m_busy = false;
  }

  DialogQuestions& m_questions;
  bool m_busy = false;
};

}  // namespace

CConverterDlg::CConverterDlg(DialogQuestions& questions, std::optional<QString> startupFile,
                             MediaServices* mediaServices, QWidget* parent)
    : QDialog(parent),
      m_questions(questions),
      m_startupFile(std::move(startupFile)),
      m_mediaServices(mediaServices != nullptr ? *mediaServices : m_ownMediaServices),
      m_groupBox(this),
      m_chooseButton(this),
      m_playButton(this),
      m_startEdit(this),
      m_endEdit(this),
      m_saveButton(this),
      m_nameEdit(this),
      m_startSpin(this),
      m_startLabel(this),
      m_endSpin(this),
      m_endLabel(this),
      m_systemMenu(this) {
  setWindowTitle(QStringLiteral("Quavette Converter"));
  // A caption with a close box and the window menu; no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setAcceptDrops(true);

  const std::pair<QWidget*, int> ids[] = {
      {&m_chooseButton, kChooseButton}, {&m_playButton, kPlayButton}, {&m_startEdit, kStartEdit},
      {&m_endEdit, kEndEdit},           {&m_saveButton, kSaveButton}, {&m_nameEdit, kNameEdit},
      {&m_groupBox, kGroupBox},         {&m_startSpin, kStartSpin},   {&m_startLabel, kStartLabel},
      {&m_endSpin, kEndSpin},           {&m_endLabel, kEndLabel}};
  for (const auto& [control, id] : ids) control->setObjectName(QString::number(id));

  m_chooseButton.setText(QStringLiteral("Choose Sound File..."));
  m_chooseButton.setDefault(true);
  m_playButton.setText(QStringLiteral("Play"));
  m_playButton.setToolTip(QStringLiteral("Play"));
  m_saveButton.setText(QStringLiteral("Save Quavette PRC File..."));
  m_groupBox.setTitle(QStringLiteral("Select a sound or music file to use with Quavette:"));
  m_startLabel.setText(QStringLiteral("Start:"));
  m_endLabel.setText(QStringLiteral("End:"));
  for (QLabel* label : {&m_startLabel, &m_endLabel}) label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_nameEdit.setReadOnly(true);
  m_nameEdit.setFocusPolicy(Qt::ClickFocus);  // no tab stop
  m_startEdit.setAccessibleName(QStringLiteral("Start"));
  m_endEdit.setAccessibleName(QStringLiteral("End"));
  m_nameEdit.setAccessibleName(QStringLiteral("Sound file"));
  for (QPushButton* button : {&m_chooseButton, &m_playButton, &m_saveButton}) button->setAutoDefault(true);

  // The group box frames the controls from beneath them.
  m_groupBox.lower();
  setTabOrder(&m_chooseButton, &m_playButton);
  setTabOrder(&m_playButton, &m_startEdit);
  setTabOrder(&m_startEdit, &m_endEdit);
  setTabOrder(&m_endEdit, &m_saveButton);

  // The time fields, their labels and Save wait for a sound.
  EnableControls(false);

  connect(&m_chooseButton, &QPushButton::clicked, this, &CConverterDlg::OnChooseFile);
  connect(&m_playButton, &QPushButton::clicked, this, &CConverterDlg::OnPlay);
  connect(&m_saveButton, &QPushButton::clicked, this, [this] { OnSavePrc(); });
  connect(&m_startEdit, &QLineEdit::textChanged, this, &CConverterDlg::OnStartEditChange);
  connect(&m_endEdit, &QLineEdit::textChanged, this, &CConverterDlg::OnEndEditChange);
  m_startSpin.SetDeltaHandler([this](const UpDown::Delta& n) { return OnStartSpinDelta(n); });
  m_endSpin.SetDeltaHandler([this](const UpDown::Delta& n) { return OnEndSpinDelta(n); });

  LayOut();
}

CConverterDlg::~CConverterDlg() = default;

void CConverterDlg::LayOut() {
  const DialogUnits du(font());
  m_chooseButton.setGeometry(du.Rect(18, 23, 88, 14));
  m_playButton.setGeometry(du.Rect(163, 19, 40, 37));
  m_startEdit.setGeometry(du.Rect(38, 73, 54, 14));
  m_endEdit.setGeometry(du.Rect(140, 73, 54, 14));
  m_saveButton.setGeometry(du.Rect(54, 96, 115, 15));
  m_nameEdit.setGeometry(du.Rect(18, 42, 133, 13));
  m_groupBox.setGeometry(du.Rect(7, 7, 208, 61));
  m_startSpin.setGeometry(du.Rect(92, 73, 11, 14));
  m_startLabel.setGeometry(du.Rect(15, 75, 20, 8));
  m_endSpin.setGeometry(du.Rect(194, 73, 11, 14));
  m_endLabel.setGeometry(du.Rect(117, 75, 20, 8));
  setFixedSize(du.Size(223, 119));
}

bool CConverterDlg::OnInitDialog() {
  m_hIcon = QIcon(QStringLiteral(":/icons/5.svg"));
  setWindowIcon(m_hIcon);

  // The window menu of other platforms; here it opens on a right click.
  m_systemMenu.clear();
  m_systemMenu.addAction(QStringLiteral("About Quavette Converter..."), this,
                         [this] { OnSysCommand(kAboutCommand); });
  m_systemMenu.addSeparator();
  m_systemMenu.addAction(QStringLiteral("Go To Brindlewick Network"), this,
                         [this] { OnSysCommand(kMakerPageCommand); });

  // The Play button shows icon 144 at the standard icon size in place of its
  // text; without an SVG renderer at run time it keeps the text.
  const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
  const QIcon playIcon(QStringLiteral(":/icons/144.svg"));
  if (!playIcon.pixmap(iconSize, iconSize).isNull()) {
    m_playButton.setIcon(playIcon);
    m_playButton.setIconSize(QSize(iconSize, iconSize));
    m_playButton.setText(QString());
  }

  if (!m_mediaServices.StartOrExplain(m_questions)) return false;

  m_startSpin.SetBuddy(&m_startEdit);
  m_endSpin.SetBuddy(&m_endEdit);
  m_startSpin.SetRange32(0, 0);
  m_endSpin.SetRange32(0, 0);

  if (m_startupFile) OpenPath(*m_startupFile);

  // The first control in tab order takes the focus, also after a start-up
  // file's load has given it to Save.
  m_chooseButton.setFocus(Qt::OtherFocusReason);
  m_chooseButton.setDefault(true);
  return true;
}

void CConverterDlg::OpenPath(const QString& path) {
  // Taken only once the path is known to name something, so that Save never
  // offers the name of a file that is not loaded. A path of separators alone
  // gives no name and the previous one stays.
  const QString name = QString::fromStdString(soundexport::DisplayNameFromPath(path.toStdString()));
  std::string resolved;
  if (!ResolveNativePath(path, resolved)) return;
  m_filePath = std::move(resolved);
  if (!name.isEmpty()) m_fileName = name;
  LoadFile(m_fileName);
}

void CConverterDlg::LoadFile(const QString& name) {
  m_nameEdit.setText(name);
  m_fileLoaded = true;
  m_fileIdentity = soundexport::IdentifyFile(m_filePath);
  // 0 when the file does not open as sound; the result code is not needed.
  m_lengthMs = media::GetSoundLengthMs(m_filePath).value_or(0);
  m_endMs = m_lengthMs;
  m_startMs = 0;
  const std::int32_t seconds = m_lengthMs / 1000;
  m_startSpin.SetRange32(0, seconds);
  m_endSpin.SetRange32(0, seconds);
  m_startSpin.SetPos32(0);
  m_endSpin.SetPos32(seconds);
  // Each write runs the field's change handler, which reads the same value back.
  m_startEdit.setText(QString::fromStdString(timetext::FormatTime(m_startMs)));
  m_endEdit.setText(QString::fromStdString(timetext::FormatTime(m_endMs)));
  EnableControls(m_lengthMs != 0);
  if (m_lengthMs != 0) {
    // Enter now saves.
    m_saveButton.setFocus(Qt::OtherFocusReason);
    m_saveButton.setDefault(true);
  }
}

void CConverterDlg::EnableControls(bool on) {
  for (QWidget* control : std::initializer_list<QWidget*>{&m_startEdit, &m_endEdit, &m_saveButton,
                                                          &m_startLabel, &m_endLabel})
    control->setEnabled(on);
}

void CConverterDlg::OnChooseFile() {
  const std::optional<QString> path = m_questions.AskOpenPath();
  if (!path) return;
  std::string resolved;
  if (!ResolveNativePath(*path, resolved)) return;
  m_filePath = std::move(resolved);
  m_fileName = QFileInfo(*path).fileName();
  LoadFile(m_fileName);
}

void CConverterDlg::OnPlay() {
  if (!m_fileLoaded || m_playing) return;
  m_playing = true;
  const auto playing = qScopeGuard([this] { m_playing = false; });

  const std::int32_t spanMs = timetext::SpanMs(m_startMs, m_endMs);

  PlaybackInputFilter input(*QCoreApplication::instance());
  media::PlaybackHooks hooks;
  hooks.stopRequested = [&input] { return input.StopRequested(); };
  hooks.idle = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
  hooks.openChannel = m_openChannel;
  // Playback is silent about failures: the result is not shown.
  (void)media::PlaySoundFile(m_filePath, m_startMs, spanMs, hooks);
}

soundexport::SaveOutcome CConverterDlg::OnSavePrc() {
  soundexport::SaveRequest request;
  request.fileLoaded = m_fileLoaded;
  request.path = m_filePath;
  request.fileName = m_fileName.toStdString();
  request.startMs = m_startMs;
  request.endMs = m_endMs;
  request.lengthMs = m_lengthMs;
  request.identity = m_fileIdentity;
  SaveQuestions ui(m_questions);
  return soundexport::OnSavePrc(request, ui);
}

void CConverterDlg::OnDropFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  OpenPath(paths.constFirst());
}

bool CConverterDlg::OnSysCommand(int command) {
  switch (command) {
    case kAboutCommand:
      m_questions.ShowAbout();
      return true;
    case kMakerPageCommand:
      m_questions.OpenWebPage(MakerUrl());
      return true;
    default:
      return false;
  }
}

bool CConverterDlg::StepSpin(UpDown& spin, QLineEdit& edit, std::int32_t& ms,
                             const UpDown::Delta& notification) {
  const std::int32_t seconds = m_lengthMs / 1000;
  const std::int64_t proposed = std::int64_t{notification.position} + notification.delta;
  const auto p = static_cast<std::int32_t>(std::clamp<std::int64_t>(proposed, 0, seconds));
  // The whole seconds become p; the milliseconds part stays. Wraps like the
  // 32-bit arithmetic of the time text for values typed far out of range.
  const auto whole = static_cast<std::uint32_t>(p) * 1000u;
  ms = static_cast<std::int32_t>(whole + static_cast<std::uint32_t>(ms % 1000));
  edit.setText(QString::fromStdString(timetext::FormatTime(ms)));
  // The field's change handler has set the position from the text; a negative
  // milliseconds part can leave it one short, so the step lands here, once.
  spin.SetPos32(p);
  return true;
}

bool CConverterDlg::OnStartSpinDelta(const UpDown::Delta& notification) {
  return StepSpin(m_startSpin, m_startEdit, m_startMs, notification);
}

bool CConverterDlg::OnEndSpinDelta(const UpDown::Delta& notification) {
  return StepSpin(m_endSpin, m_endEdit, m_endMs, notification);
}

void CConverterDlg::EditChanged(const QLineEdit& edit, UpDown& spin, std::int32_t& ms) {
  ms = timetext::ParseTime(edit.text().toStdString());
  spin.SetPos32(ms / 1000);  // held within the spin's range
}

void CConverterDlg::OnStartEditChange() { EditChanged(m_startEdit, m_startSpin, m_startMs); }
void CConverterDlg::OnEndEditChange() { EditChanged(m_endEdit, m_endSpin, m_endMs); }

QWidget* CConverterDlg::GetDlgItem(int id) const {
  return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

namespace {

// Accepts the drop as a copy. The source deletes its file after a move, and
// the file must stay where it is: it is read again when the span is saved.
// A source that offers no copy is refused, since Qt keeps a drop action to
// those offered.
bool AcceptAsCopy(QDropEvent& event) {
  if (!(event.possibleActions() & Qt::CopyAction)) {
    event.ignore();
    return false;
  }
  if (event.proposedAction() == Qt::CopyAction) {
    event.acceptProposedAction();
  } else {
    event.setDropAction(Qt::CopyAction);
    event.accept();
  }
  return true;
}

bool HoldsLocalFile(const QMimeData& mime) {
  return mime.hasUrls() && !mime.urls().isEmpty() && mime.urls().constFirst().isLocalFile();
}

}  // namespace

void CConverterDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (HoldsLocalFile(*event->mimeData())) AcceptAsCopy(*event);
}

void CConverterDlg::dragMoveEvent(QDragMoveEvent* event) {
  if (HoldsLocalFile(*event->mimeData())) AcceptAsCopy(*event);
}

void CConverterDlg::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) paths.append(url.toLocalFile());
  if (AcceptAsCopy(*event)) OnDropFiles(paths);
}

void CConverterDlg::contextMenuEvent(QContextMenuEvent* event) { m_systemMenu.exec(event->globalPos()); }

}  // namespace converterapp
