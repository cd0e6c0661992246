// The main dialog: the program's only window. The user picks a sound file
// (the Choose button, a drop on the window, or the start-up file), sees its
// name, narrows the span to keep with a start and an end time (typed, stepped
// or dragged on the waveform band), and saves the span as a Palm sound
// database. The dialog owns the state its handlers share (the chosen file
// and the span); the handlers are plain members that tests call, and every
// modal question goes through DialogQuestions.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "converterapp/converter_app.h"
#include "converterapp/dialog_questions.h"
#include "converterapp/up_down.h"
#include "converterapp/waveform_band.h"
#include "media/preview.h"
#include "media/sound_movie.h"
#include "soundexport/loaded_sound.h"
#include "soundexport/save_pipeline.h"

namespace converterapp {

class EnvelopeJob;

// Control ids; each control's objectName is its id in decimal.
enum ControlId : int {
  kChooseButton = 1001,
  kNameEdit = 1002,
  kPlayButton = 1003,
  kSaveButton = 1004,
  kGroupBox = 1005,
  kStartSpin = 1010,
  kStartEdit = 1011,
  kEndSpin = 1012,
  kEndEdit = 1013,
  kStartLabel = 1014,
  kEndLabel = 1015,
  kWaveformBand = 1016,
  kHearAsSavedCheck = 1017,
  kFadeEndsCheck = 1018,
};

// Commands of the window's menu.
enum SystemCommand : int {
  kAboutCommand = 16,
  kMakerPageCommand = 17,
};

class CConverterDlg : public QDialog {
  Q_OBJECT

 public:
  // The dialog with its controls laid out in their initial state; nothing
  // is started or loaded before OnInitDialog.
  // mediaServices, if given, is shared with other dialogs (and outlives this
  // one); without it the dialog starts the media services itself.
  explicit CConverterDlg(DialogQuestions& questions, std::optional<QString> startupFile = std::nullopt,
                         MediaServices* mediaServices = nullptr, QWidget* parent = nullptr);
  ~CConverterDlg() override;

  // Sets the icons and the menu commands, starts the media services, binds
  // the spins to their fields, opens the start-up file and puts the focus on
  // the Choose button. False when the media services cannot start: the
  // message has been shown and the window must not be.
  bool OnInitDialog();

  // Opens the file at a native path (a drop, the start-up file). A path that
  // names nothing is ignored and everything stays as it was.
  void OpenPath(const QString& path);
  // Loads the file at path (native, as the media layer opens it) under its
  // display name: shows it, measures it and resets the span and the controls.
  void LoadFile(std::string path, const QString& name);
  // The time fields, their labels and Save, together.
  void EnableControls(bool on);

  void OnChooseFile();
  // Plays the span from m_startMs to m_endMs and returns once it has played
  // or the user has stopped it (a mouse button or Esc). The dialog repaints
  // meanwhile, with the playhead on the band and the Play button showing how
  // to stop, but takes no input. No message box on any failure; when no
  // sound device opens, the band says why in a line.
  void OnPlay();
  // How Play opens its sound channel; empty (the default) opens the SDL
  // channel on the default output device.
  void SetChannelOpener(media::ChannelOpener opener) { m_openChannel = std::move(opener); }
  // Milliseconds on a clock that never goes back; Esc within kLateStopMs of
  // a playback's end is read by it. The default is the steady clock.
  using SteadyClock = std::function<std::int64_t()>;
  void SetClock(SteadyClock clock) { m_clock = std::move(clock); }
  // Esc pressed this soon after a playback has ended was meant to stop it.
  static constexpr std::int64_t kLateStopMs = 500;
  // Saves the span. The conversion runs on a thread of its own under a modal
  // progress dialog; this returns once the command has ended.
  soundexport::SaveOutcome OnSavePrc();
  // Only the first of several dropped paths is opened.
  void OnDropFiles(const QStringList& paths);
  // 16: the About box; 17: the maker's web page. False for any other
  // command, which is left to the default handling.
  bool OnSysCommand(int command);

  bool OnStartSpinDelta(const UpDown::Delta& notification);
  bool OnEndSpinDelta(const UpDown::Delta& notification);
  void OnStartEditChange();
  void OnEndEditChange();
  // A marker dragged or clicked on the band: its time goes into its field.
  void OnMarkerMoved(Marker which, std::int32_t ms);

  bool FileLoaded() const { return m_sound != nullptr; }
  // The loaded file's native path; empty before one is loaded.
  std::string FilePath() const { return m_sound ? m_sound->Path() : std::string(); }
  const QString& FileName() const { return m_fileName; }
  std::int32_t StartMs() const { return m_startMs; }
  std::int32_t EndMs() const { return m_endMs; }
  std::int32_t LengthMs() const { return m_lengthMs; }

  // The control with the given id, or nullptr.
  QWidget* GetDlgItem(int id) const;
  // The commands of the window's menu (16 and 17), offered on a right click.
  QMenu& SystemMenu() { return m_systemMenu; }
  WaveformBand& Band() { return m_band; }
  // The facts of the loaded sound; nullopt when none loaded or it has no length.
  const std::optional<media::SoundFacts>& Facts() const { return m_facts; }
  bool EnvelopeRunning() const;
  // Whether a zoomed view is waiting to be, or being, read from the file.
  bool ViewReadPending() const;

 protected:
  // A dropped file is always taken as a copy, whatever action the source
  // proposes, so that no source deletes the file after a drop as a move.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Esc closes the window, except within kLateStopMs of a playback's end:
  // then it was meant to stop a sound that ended first, and it is dropped.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void LayOut();
  // OnPlay's playback, with the button and the band showing it; noDevice
  // gets the band's line when no sound device opens.
  void Play(QString& noDevice);
  // The band's span, readout and envelope after a load or a change of span.
  void UpdateBand();
  void StartEnvelope();
  // The band and the check boxes under it, placed for the window's size.
  void PlaceBand();
  // Reads a view finer than the outline from the file once it rests.
  void ReadView(std::int64_t from, std::int64_t to, int columns);
  void StartViewRead();
  // The band's note about the loaded file; Play shows its own meanwhile.
  void ShowNote(const QString& note);
  // A field's own edit menu, then the window's commands after a separator.
  void ShowFieldMenu(QLineEdit& edit, const QPoint& at);
  void AddWindowCommands(QMenu& menu);
  bool StepSpin(UpDown& spin, QLineEdit& edit, std::int32_t& ms, const UpDown::Delta& notification);
  static void EditChanged(const QLineEdit& edit, UpDown& spin, std::int32_t& ms);

  DialogQuestions& m_questions;
  std::optional<QString> m_startupFile;
  MediaServices m_ownMediaServices;
  MediaServices& m_mediaServices;
  media::ChannelOpener m_openChannel;
  bool m_playing = false;  // a playback runs; Play does not start another
  bool m_saving = false;   // a save runs; no command starts under it
  SteadyClock m_clock;
  // When the last playback ended, until an Esc has been dropped for it.
  std::optional<std::int64_t> m_playEndedMs;

  QString m_fileName;      // its display name
  // Where the loaded sound was last saved, since it was loaded; its name is
  // the one the readout counts.
  std::optional<std::string> m_savedPath;
  std::int32_t m_startMs = 0;
  std::int32_t m_endMs = 0;
  std::int32_t m_lengthMs = 0;
  // The loaded file, opened, identified and measured once: Save and Hear as
  // saved cut this opening, and Save refuses a file changed since.
  std::shared_ptr<soundexport::LoadedSound> m_sound;
  std::optional<media::SoundFacts> m_facts;
  QString m_note;  // what the band says about the loaded file
  QIcon m_hIcon;

  // Controls in tab order; the group box, labels and spins take no focus.
  QGroupBox m_groupBox;
  QPushButton m_chooseButton;
  QPushButton m_playButton;
  QLineEdit m_startEdit;
  QLineEdit m_endEdit;
  QPushButton m_saveButton;
  QLineEdit m_nameEdit;
  UpDown m_startSpin;
  QLabel m_startLabel;
  UpDown m_endSpin;
  QLabel m_endLabel;
  WaveformBand m_band;
  // Play plays the span as the database will hold it (16-bit mono 11025 Hz).
  QCheckBox m_hearAsSaved;
  // Save and Hear as saved fade the span's ends (fade_ends.h).
  QCheckBox m_fadeEnds;
  QMenu m_systemMenu;
  std::unique_ptr<EnvelopeJob> m_envelopeJob;
  // A zoomed view finer than the outline, read from the file.
  std::unique_ptr<EnvelopeJob> m_viewJob;
  QTimer m_viewReadTimer;
  std::optional<std::tuple<std::int64_t, std::int64_t, int>> m_viewRead;
  bool m_viewSeeks = false;  // the loaded sound reaches a view by seeking
};

}  // namespace converterapp
