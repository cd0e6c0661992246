#include "converterapp/converter_dlg.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QStyle>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <utility>

#include "converterapp/chooser_folders.h"
#include "converterapp/dialog_units.h"
#include "converterapp/fade_ends.h"
#include "converterapp/span_readout.h"
#include "envelope_job.h"
#include "media/sdl_sound_channel.h"
#include "media/sound_source.h"
#include "media/wave_export.h"
#include "playback_input_filter.h"
#include "save_runner.h"
#include "soundexport/loaded_sound.h"
#include "soundexport/names.h"
#include "soundexport/save_messages.h"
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

// The line the band shows for a file that does not load as sound: the
// reason the command line gives for it.
QString LoadFailure(const soundexport::LoadedSound& sound) {
  if (sound.StillImage()) return QStringLiteral("Still images are not converted.");
  QString why = QString::fromStdString(media::Describe(sound.Facts().error()));
  if (!why.isEmpty()) why[0] = why[0].toUpper();
  return why;
}

// The line the band shows for a sound that loads: why it cannot be saved
// when it is too short to make one sample at 11025 Hz, in the command line's
// words; else none.
QString LoadedNote(const media::SoundFacts& facts) {
  // A sound that makes samples but is shorter than a millisecond has no
  // span to choose in whole milliseconds.
  if (facts.frames > 0 && facts.lengthMs == 0 && media::WaveSampleCount(facts.frames, facts.rate) != 0) {
    return QStringLiteral("The sound is too short to choose a span of: %1 frames at %2 Hz last under a millisecond.")
        .arg(facts.frames)
        .arg(facts.rate);
  }
  if (facts.frames <= 0 || media::WaveSampleCount(facts.frames, facts.rate) != 0) return {};
  return QStringLiteral("The sound is too short to save: ") +
         QString::fromStdString(soundexport::NoSampleReason(facts.frames, facts.rate)) + QLatin1Char('.');
}

// The line Play leaves on the band when no sound device opens: SDL's own
// reason after ours, as a sentence; the step that failed where SDL gave none.
QString NoDeviceLine(const media::SoundDeviceFailure& failure) {
  QString why = QString::fromStdString(failure.reason.empty() ? failure.step : failure.reason).trimmed();
  QString line = QStringLiteral("No sound device could be opened");
  if (!why.isEmpty()) line += QStringLiteral(": ") + why;
  if (!line.endsWith(QLatin1Char('.'))) line += QLatin1Char('.');
  return line;
}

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
      m_band(this),
      m_hearAsSaved(this),
      m_fadeEnds(this),
      m_systemMenu(this),
      m_envelopeJob(std::make_unique<EnvelopeJob>()),
      m_viewJob(std::make_unique<EnvelopeJob>()) {
  m_clock = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  setWindowTitle(QStringLiteral("Quavette Converter"));
  // A caption with a close box and the window menu; no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setAcceptDrops(true);

  const std::pair<QWidget*, int> ids[] = {
      {&m_chooseButton, kChooseButton}, {&m_playButton, kPlayButton}, {&m_startEdit, kStartEdit},
      {&m_endEdit, kEndEdit},           {&m_saveButton, kSaveButton}, {&m_nameEdit, kNameEdit},
      {&m_groupBox, kGroupBox},         {&m_startSpin, kStartSpin},   {&m_startLabel, kStartLabel},
      {&m_endSpin, kEndSpin},           {&m_endLabel, kEndLabel},     {&m_band, kWaveformBand},
      {&m_hearAsSaved, kHearAsSavedCheck}, {&m_fadeEnds, kFadeEndsCheck}};
  for (const auto& [control, id] : ids) control->setObjectName(QString::number(id));

  m_chooseButton.setText(QStringLiteral("Choose Sound File..."));
  m_chooseButton.setDefault(true);
  m_playButton.setText(QStringLiteral("Play"));
  m_playButton.setToolTip(QStringLiteral("Play"));
  m_saveButton.setText(QStringLiteral("Save Quavette PRC File..."));
  m_groupBox.setTitle(QStringLiteral("Select a sound or music file to use with Quavette:"));
  m_startLabel.setText(QStringLiteral("Start:"));
  m_endLabel.setText(QStringLiteral("End:"));
  // Alt+H reaches it from the keyboard; it is no tab stop, so that Tab goes
  // round the dialog's own controls only.
  m_hearAsSaved.setText(QStringLiteral("&Hear as saved: 11025 Hz mono"));
  m_hearAsSaved.setFocusPolicy(Qt::ClickFocus);
  m_hearAsSaved.setToolTip(QStringLiteral("Play plays the span as the database will hold it"));
  // Alt+F, and no tab stop either; as the user last left it.
  m_fadeEnds.setText(QStringLiteral("&Fade the ends: %1 ms").arg(kFadeEndsMs));
  m_fadeEnds.setFocusPolicy(Qt::ClickFocus);
  m_fadeEnds.setToolTip(
      QStringLiteral("Save and Hear as saved fade the span in and out, so that its ends do not click"));
  m_fadeEnds.setChecked(FadeEndsRemembered());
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
  setTabOrder(&m_saveButton, &m_band);

  // The time fields, their labels and Save wait for a sound.
  EnableControls(false);

  connect(&m_chooseButton, &QPushButton::clicked, this, &CConverterDlg::OnChooseFile);
  connect(&m_playButton, &QPushButton::clicked, this, &CConverterDlg::OnPlay);
  connect(&m_saveButton, &QPushButton::clicked, this, [this] { OnSavePrc(); });
  connect(&m_startEdit, &QLineEdit::textChanged, this, &CConverterDlg::OnStartEditChange);
  connect(&m_endEdit, &QLineEdit::textChanged, this, &CConverterDlg::OnEndEditChange);
  m_startSpin.SetDeltaHandler([this](const UpDown::Delta& n) { return OnStartSpinDelta(n); });
  m_endSpin.SetDeltaHandler([this](const UpDown::Delta& n) { return OnEndSpinDelta(n); });
  connect(&m_band, &WaveformBand::markerMoved, this, &CConverterDlg::OnMarkerMoved);
  connect(&m_band, &WaveformBand::viewNeedsReading, this, &CConverterDlg::ReadView);
  m_viewReadTimer.setSingleShot(true);
  m_viewReadTimer.setInterval(60);
  connect(&m_viewReadTimer, &QTimer::timeout, this, &CConverterDlg::StartViewRead);
  connect(&m_fadeEnds, &QCheckBox::toggled, this, [this](bool on) {
    RememberFadeEnds(on);
    UpdateBand();
  });

  // The name and time fields keep their edit menu and add the window's
  // commands to it.
  for (QLineEdit* edit : {&m_nameEdit, &m_startEdit, &m_endEdit}) {
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this,
            [this, edit](const QPoint& at) { ShowFieldMenu(*edit, at); });
  }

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
  // The band sits below the controls above; the window grows by its height
  // and keeps a fixed size. Under the band, on its last lines, the check
  // boxes for hearing the span as saved and, below, for fading its ends.
  setFixedSize(du.Size(223, 239));
  PlaceBand();

  // "Start:" and "End:" on their fields' text line: a field centres its
  // text in its height, a label writes it from its top, so the label's text
  // is moved down by the difference (and the label made tall enough for it).
  const QFontMetrics metrics(font());
  for (const auto& [label, edit] : {std::pair{&m_startLabel, &m_startEdit}, std::pair{&m_endLabel, &m_endEdit}}) {
    const QRect field = edit->geometry();
    const int textTop = field.top() + (field.height() - metrics.height() + 1) / 2;
    const int shift = std::max(textTop - label->y(), 0);
    label->setContentsMargins(0, shift, 0, 0);
    label->resize(label->width(), std::max(label->height(), shift + metrics.height()));
  }
}

void CConverterDlg::PlaceBand() {
  const DialogUnits du(font());
  const QRect band = du.Rect(7, 117, 209, 66);
  const QRect check = du.Rect(7, 0, 209, 10);
  const int checkTop = height() - band.x() - 2 * check.height();
  m_band.setGeometry(band.x(), band.y(), band.width(), std::max(checkTop - band.y(), 1));
  m_hearAsSaved.setGeometry(check.x(), checkTop, check.width(), check.height());
  m_fadeEnds.setGeometry(check.x(), checkTop + check.height(), check.width(), check.height());
}

bool CConverterDlg::OnInitDialog() {
  m_hIcon = QIcon(QStringLiteral(":/icons/5.svg"));
  setWindowIcon(m_hIcon);

  // The window menu of other platforms; here it opens on a right click.
  m_systemMenu.clear();
  AddWindowCommands(m_systemMenu);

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
  if (!ResolveNativePath(path, resolved)) {
    // Nothing is loaded and nothing changes, but the band says why.
    if (!path.isEmpty()) {
      const QString shown = name.isEmpty() ? path : name;
      const std::string_view why = media::ResultText(media::fnfErr);
      ShowNote(shown + QStringLiteral(": ") + QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size())));
    }
    return;
  }
  if (!name.isEmpty()) m_fileName = name;
  LoadFile(std::move(resolved), m_fileName);
}

void CConverterDlg::LoadFile(std::string path, const QString& name) {
  m_nameEdit.setText(name);
  m_nameEdit.setCursorPosition(0);  // a long name shows its start
  m_nameEdit.setToolTip(name);      // and the whole of it on hover
  m_savedPath.reset();
  // 0 when the file does not open as sound; the band says why.
  // Opened once: measured now, and saved and heard later from the same opening.
  m_sound = soundexport::LoadedSound::Load(std::move(path));
  const media::MediaResult<media::SoundFacts>& measured = m_sound->Facts();
  const media::SoundSource* source = m_sound->Movie() != nullptr ? m_sound->Movie()->GetSoundSource() : nullptr;
  m_viewSeeks = source != nullptr && source->SeeksDirectly();
  m_facts.reset();
  if (measured && measured->lengthMs != 0) m_facts = *measured;
  m_lengthMs = measured ? measured->lengthMs : 0;
  m_envelopeJob->Stop();
  m_viewJob->Stop();
  m_viewReadTimer.stop();
  m_viewRead.reset();
  m_band.SetSound(m_lengthMs);
  ShowNote(measured ? LoadedNote(*measured) : LoadFailure(*m_sound));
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
  UpdateBand();
  if (m_facts) StartEnvelope();
  if (m_lengthMs != 0) {
    // Enter now saves.
    m_saveButton.setFocus(Qt::OtherFocusReason);
    m_saveButton.setDefault(true);
  }
}

void CConverterDlg::UpdateBand() {
  if (!m_facts) {
    m_band.SetSpan(m_startMs, m_endMs);
    m_band.SetReadout(QString(), false);
    return;
  }
  const std::string outputName = DatabaseNamePath(m_fileName.toStdString(), m_savedPath);
  SpanReadout readout = ReadSpan(*m_facts, m_startMs, m_endMs, outputName);
  readout.endsFaded = m_fadeEnds.isChecked();
  // A span too long for a database is left unshaded, as a span Save refuses.
  m_band.SetSpan(m_startMs, m_endMs, !readout.tooLong);
  const ReadoutLine line = ReadoutText(readout);
  m_band.SetReadout(line.text, line.warning);
}

void CConverterDlg::StartEnvelope() {
  ShowNote(QStringLiteral("Reading the sound..."));
  // Play takes a classic Mac sound whole; Save keeps the span.
  const QString note = m_facts->system7
                           ? QStringLiteral("A classic Mac sound: Play plays it whole, Save keeps the span.")
                           : QString();
  const std::string path = m_sound->Path();
  const int columns = m_band.Columns();
  // A long sound is sketched first, so that it shows at once, then its
  // outline read from every sample; a failure of the second reading leaves
  // the sketch.
  m_envelopeJob->Start([this, path, columns, note](const media::StopFn& stop, const EnvelopeJob::Post& post) {
    const auto failed = [this](const media::MediaError& error) {
      ShowNote(QStringLiteral("The waveform cannot be drawn: ") + QString::fromStdString(media::Describe(error)));
    };
    auto sketch = media::ComputeEnvelope(path, columns, stop, media::EnvelopeDetail::SketchOrNothing);
    if (!sketch) {
      post([failed, error = sketch.error()] { failed(error); });
      return;
    }
    const bool sketched = !sketch->low.empty();
    if (sketched) {
      post([this, note, sketch = std::move(*sketch)]() mutable {
        m_band.SetEnvelope(std::move(sketch));
        ShowNote(note);
      });
    }
    auto outline = media::ComputeOutline(path, stop);
    if (!outline) {
      if (!sketched) post([failed, error = outline.error()] { failed(error); });
      return;
    }
    post([this, note, outline = std::move(*outline)] {
      m_band.SetOutline(outline);
      ShowNote(note);
    });
  });
}

void CConverterDlg::ReadView(std::int64_t from, std::int64_t to, int columns) {
  // Only a sound that seeks is read for a view: music, say, would be
  // rendered from its start up to the view, and a new file could then wait
  // for that. Its view keeps the outline's columns.
  if (!m_viewSeeks) return;
  // Read once the view has stayed put for a moment, the last one asked for.
  m_viewRead = {from, to, columns};
  m_viewReadTimer.start();
}

void CConverterDlg::StartViewRead() {
  if (!m_viewRead || !m_facts) return;
  const auto [from, to, columns] = *m_viewRead;
  m_viewRead.reset();
  const std::string path = m_sound->Path();
  m_viewJob->Start([this, path, from, to, columns](const media::StopFn& stop, const EnvelopeJob::Post& post) {
    auto read = media::ReadColumns(path, from, to, columns, stop);
    if (read) post([this, read = std::move(*read)]() mutable { m_band.SetViewColumns(std::move(read)); });
  });
}

void CConverterDlg::ShowNote(const QString& note) {
  m_note = note;
  if (!m_playing) m_band.SetNote(note);  // else shown once the playback ends
}

bool CConverterDlg::EnvelopeRunning() const { return m_envelopeJob->Running(); }

bool CConverterDlg::ViewReadPending() const { return m_viewReadTimer.isActive() || m_viewJob->Running(); }

void CConverterDlg::EnableControls(bool on) {
  for (QWidget* control : std::initializer_list<QWidget*>{&m_startEdit, &m_endEdit, &m_saveButton,
                                                          &m_startLabel, &m_endLabel, &m_hearAsSaved, &m_fadeEnds})
    control->setEnabled(on);
}

void CConverterDlg::OnChooseFile() {
  if (m_saving) return;
  const QString loaded = m_sound ? QFile::decodeName(QByteArray::fromStdString(m_sound->Path())) : QString();
  const std::optional<QString> path = m_questions.AskOpenPath(ChooserStartFolder(loaded));
  if (!path) return;
  RememberChooserFolder(*path);
  std::string resolved;
  if (!ResolveNativePath(*path, resolved)) return;
  m_fileName = QFileInfo(*path).fileName();
  LoadFile(std::move(resolved), m_fileName);
}

void CConverterDlg::OnPlay() {
  if (!m_sound || m_playing || m_saving) return;
  // Why no sound device opened, if none did: the band says so once the
  // button is back to Play. Other failures stay silent.
  QString noDevice;
  Play(noDevice);
  if (!noDevice.isEmpty()) m_band.SetNote(noDevice);
}

namespace {

// The conversion behind Hear as saved: the window keeps answering while it
// runs, and a click or Esc stops it as it stops playing.
class HearingUi final : public soundexport::SaveUi {
 public:
  explicit HearingUi(PlaybackInputFilter& input) : m_input(input) {}
  std::optional<soundexport::OutputChoice> AskOutputPath(const std::string&) override { return std::nullopt; }
  void Progress(double) override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
  bool StopRequested() override { return m_input.StopRequested(); }

 private:
  PlaybackInputFilter& m_input;
};

}  // namespace

void CConverterDlg::Play(QString& noDevice) {
  m_playing = true;

  // While it plays, the button shows a stop sign and the band says how to
  // stop: a click anywhere or Esc.
  const QIcon playIcon = m_playButton.icon();
  const QString playText = m_playButton.text();
  m_band.SetNote(QStringLiteral("Playing: click anywhere or press Esc to stop."));
  // Drawn from its SVG at the screen's scale, as the speaker is; the style's
  // stop icon is a small bitmap, blurred when scaled up.
  const QIcon stopIcon(QStringLiteral(":/icons/stop.svg"));
  const QSize iconSize = m_playButton.iconSize();
  m_playButton.setIcon(stopIcon.pixmap(iconSize).isNull() ? style()->standardIcon(QStyle::SP_MediaStop) : stopIcon);
  if (!playText.isEmpty()) m_playButton.setText(QStringLiteral("Stop"));
  m_playButton.setToolTip(QStringLiteral("Stop: click or press Esc"));
  m_playButton.setAccessibleName(QStringLiteral("Stop: click or press Esc"));
  const auto playing = qScopeGuard([this, playIcon, playText] {
    m_playing = false;
    m_playEndedMs = m_clock();
    m_band.SetNote(m_note);
    m_playButton.setIcon(playIcon);
    m_playButton.setText(playText);
    m_playButton.setToolTip(QStringLiteral("Play"));
    m_playButton.setAccessibleName(QStringLiteral("Play"));
    m_band.SetPlayhead(std::nullopt);
  });

  const std::int32_t spanMs = timetext::SpanMs(m_startMs, m_endMs);

  PlaybackInputFilter input(*QCoreApplication::instance());
  media::PlaybackHooks hooks;
  hooks.stopRequested = [&input] { return input.StopRequested(); };
  hooks.idle = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
  hooks.openChannel = [this, &noDevice](std::int32_t rate, std::int32_t channels,
                                        media::SoundChannel::CallBack callBack) {
    media::SoundDeviceFailure failure;
    std::unique_ptr<media::SoundChannel> channel;
    if (m_openChannel) {
      channel = m_openChannel(rate, channels, std::move(callBack));
    } else if (auto opened = media::OpenSdlSoundChannel(rate, channels, std::move(callBack))) {
      channel = std::move(*opened);
    } else {
      failure = std::move(opened.error());
    }
    if (!channel) noDevice = NoDeviceLine(failure);
    return channel;
  };
  // As saved, the sound played is the span alone, so its time starts at
  // Start.
  const double offsetMs = m_hearAsSaved.isChecked() ? std::max(m_startMs, 0) : 0;
  hooks.heard = [this, offsetMs](double seconds) {
    m_band.SetPlayhead(static_cast<std::int32_t>(std::clamp(offsetMs + seconds * 1000.0, 0.0, 2147483647.0)));
  };
  // Playback shows no message box on any failure.
  if (!m_hearAsSaved.isChecked()) {
    (void)media::PlaySoundFile(m_sound->Path(), m_startMs, spanMs, hooks);
    return;
  }
  HearingUi ui(input);
  const soundexport::AsSavedResult saved = soundexport::MakeAsSaved(
      *m_sound, m_startMs, spanMs, soundexport::LevelRequest{.fade = FadeEnds(m_fadeEnds.isChecked())}, ui);
  if (!saved) return;
  // Through the descriptor that holds it: the temporary has no name to open.
  if (const auto heard = media::OpenMovieDescriptor(saved->fd())) (void)media::PlayMovieSelection(**heard, hooks);
}



soundexport::SaveOutcome CConverterDlg::OnSavePrc() {
  // A second Save under one that runs is the same command twice.
  if (m_saving) return soundexport::SaveOutcome::Cancelled;
  m_saving = true;
  const auto saving = qScopeGuard([this] { m_saving = false; });
  const soundexport::SaveRequest request{.sound = m_sound,
                                         .fileName = m_fileName.toStdString(),
                                         .startMs = m_startMs,
                                         .endMs = m_endMs,
                                         .wholeSound = false,
                                         .level = {.fade = FadeEnds(m_fadeEnds.isChecked())}};
  const QString loaded = m_sound ? QFile::decodeName(QByteArray::fromStdString(m_sound->Path())) : QString();
  SaveRunner runner(*this, m_questions, ChooserStartFolder(loaded));
  const soundexport::SaveResult saved = runner.Run(request);
  if (!saved) return saved.error().outcome;
  // The database now has the name of the file saved; the readout counts it.
  m_savedPath = saved->path;
  UpdateBand();
  return soundexport::SaveOutcome::Done;
}

void CConverterDlg::OnDropFiles(const QStringList& paths) {
  if (paths.isEmpty() || m_saving) return;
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
  // Until a sound is loaded the fields are disabled and a step changes
  // nothing: no time is written into them.
  if (!edit.isEnabled()) return true;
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

void CConverterDlg::OnStartEditChange() {
  EditChanged(m_startEdit, m_startSpin, m_startMs);
  UpdateBand();
}
void CConverterDlg::OnEndEditChange() {
  EditChanged(m_endEdit, m_endSpin, m_endMs);
  UpdateBand();
}

void CConverterDlg::OnMarkerMoved(Marker which, std::int32_t ms) {
  if (!m_facts || which == Marker::None) return;
  QLineEdit& edit = which == Marker::Start ? m_startEdit : m_endEdit;
  const QString text = QString::fromStdString(timetext::FormatTime(ms));
  // The field's change handler reads the time back, as for typed text.
  if (edit.text() != text) edit.setText(text);
}

void CConverterDlg::AddWindowCommands(QMenu& menu) {
  menu.addAction(QStringLiteral("About Quavette Converter..."), this, [this] { OnSysCommand(kAboutCommand); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("Go To Brindlewick Network"), this, [this] { OnSysCommand(kMakerPageCommand); });
}

void CConverterDlg::ShowFieldMenu(QLineEdit& edit, const QPoint& at) {
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  menu->addSeparator();
  AddWindowCommands(*menu);
  menu->exec(edit.mapToGlobal(at));
}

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

void CConverterDlg::keyPressEvent(QKeyEvent* event) {
  // A sound that ends as the user reaches for Esc to stop it would otherwise
  // take the window, and the span set in it, away with it. One Esc is
  // dropped; another closes the window as ever.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_playEndedMs &&
      m_clock() - *m_playEndedMs < kLateStopMs) {
    m_playEndedMs.reset();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace converterapp
