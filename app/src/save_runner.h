// Runs the Save command on a thread of its own while the window goes on
// repainting. Its question (the output path) is put to the user on the UI
// thread, the caller's thread, which waits in an event loop; once a path is
// chosen, a modal progress dialog shows the conversion and its Cancel stops
// it, leaving no temporary and the old output untouched. How it ended is then
// shown in a message box, in the dialog's words.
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

  // Runs the command to its end, shows how it ended in the dialog's words
  // and returns it.
  soundexport::SaveResult Run(const soundexport::SaveRequest& request);

  // Called on the UI thread by the command's questions.
  std::optional<QString> AskSavePath(const QString& initialName);
  void ShowProgress(double fraction);
  bool StopRequested() const { return m_stop.load(); }

 private:
  QWidget& m_owner;
  DialogQuestions& m_questions;
  QString m_folder;
  std::unique_ptr<QProgressDialog> m_progress;  // while the conversion runs
  std::atomic<bool> m_stop{false};
};

}  // namespace converterapp
