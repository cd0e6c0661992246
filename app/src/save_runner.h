// Runs the Save command on a thread of its own while the window goes on
// repainting. Its questions (the output path, the messages) are put to the
// user on the UI thread, the caller's thread, which waits in an event loop;
// once a path is chosen, a modal progress dialog shows the conversion and
// its Cancel stops it, leaving no temporary and the old output untouched.
#pragma once

#include <QObject>
#include <QProgressDialog>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "converterapp/dialog_questions.h"
#include "soundexport/save_pipeline.h"

namespace converterapp {

class SaveRunner final : public QObject {
 public:
  // The save chooser starts in folder.
  SaveRunner(QWidget& owner, DialogQuestions& questions, QString folder)
      : m_owner(owner), m_questions(questions), m_folder(std::move(folder)) {}

  // Runs the command to its end and returns how it ended.
  soundexport::SaveOutcome Run(const soundexport::SaveRequest& request);

  // Called on the UI thread by the command's questions.
  std::optional<QString> AskSavePath(const QString& initialName);
  void ShowMessage(const soundexport::SaveMessage& message);
  void ShowProgress(double fraction);
  bool StopRequested() const { return m_stop.load(); }
  // The path the user chose to save to, once chosen.
  const std::optional<QString>& ChosenPath() const { return m_chosen; }

 private:
  QWidget& m_owner;
  DialogQuestions& m_questions;
  QString m_folder;
  std::unique_ptr<QProgressDialog> m_progress;  // while the conversion runs
  std::atomic<bool> m_stop{false};
  std::optional<QString> m_chosen;
};

}  // namespace converterapp
