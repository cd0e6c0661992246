#include "save_runner.h"

#include <QEventLoop>
#include <QFile>

#include <sys/stat.h>

#include <cmath>
#include <thread>
#include <utility>

#include "converterapp/chooser_folders.h"
#include "soundexport/save_messages.h"

namespace converterapp {

namespace {

// Steps of the progress bar.
constexpr int kProgressSteps = 1000;

// The command's side of the questions: each one is put on the UI thread and
// waited for there.
class ThreadedSaveUi final : public soundexport::SaveUi {
 public:
  explicit ThreadedSaveUi(SaveRunner& runner) : m_runner(runner) {}

  std::optional<soundexport::OutputChoice> AskOutputPath(const std::string& defaultName) override {
    std::optional<QString> path;
    QMetaObject::invokeMethod(
        &m_runner, [this, &path, &defaultName] { path = m_runner.AskSavePath(QString::fromStdString(defaultName)); },
        Qt::BlockingQueuedConnection);
    if (!path) return std::nullopt;
    std::string chosen = QFile::encodeName(*path).toStdString();
    // The file chooser asks before it returns a file that exists: what stands
    // there now is what the user agreed to replace. A name that was free
    // when chosen is never taken from a file that appears meanwhile.
    struct stat st {};
    const bool agreed = ::lstat(chosen.c_str(), &st) == 0;
    return soundexport::OutputChoice{std::move(chosen), agreed};
  }

  // Queued to the runner, which outlives this object: the last progress may
  // be shown after the command has ended, and is dropped with the runner.
  void Progress(double fraction) override {
    QMetaObject::invokeMethod(
        &m_runner, [runner = &m_runner, fraction] { runner->ShowProgress(fraction); }, Qt::QueuedConnection);
  }

  bool StopRequested() override { return m_runner.StopRequested(); }

 private:
  SaveRunner& m_runner;
};

// The caption and icon of the box that says how a save ended: a question
// for a save with no file, a note for one done, else an error.
void ShowSaveEnd(DialogQuestions& questions, const soundexport::SaveResult& result) {
  const std::optional<std::string> text = soundexport::SaveMessageText(result);
  if (!text) return;
  const QString message = QString::fromStdString(*text);
  if (result) {
    questions.ShowMessage(message, QStringLiteral("Done"), MessageIcon::Information);
  } else if (result.error().outcome == soundexport::SaveOutcome::NoFile) {
    questions.ShowMessage(message, QStringLiteral("No Sound File Selected"), MessageIcon::None);
  } else {
    questions.ShowMessage(message, QStringLiteral("Error"), MessageIcon::Error);
  }
}

}  // namespace

std::optional<QString> SaveRunner::AskSavePath(const QString& initialName) {
  std::optional<QString> path = m_questions.AskSavePath(m_folder, initialName);
  if (!path) return path;
  RememberChooserFolder(*path);
  // From here on the conversion runs: the progress dialog keeps the window
  // from taking input until it ends, and its Cancel stops it.
  m_progress = std::make_unique<QProgressDialog>(QStringLiteral("Saving the sound..."), QStringLiteral("Cancel"),
                                                 0, kProgressSteps, &m_owner);
  m_progress->setWindowTitle(QStringLiteral("Quavette Converter"));
  m_progress->setWindowModality(Qt::WindowModal);
  m_progress->setMinimumDuration(0);
  m_progress->setAutoClose(false);
  m_progress->setAutoReset(false);
  connect(m_progress.get(), &QProgressDialog::canceled, this, [this] {
    m_stop = true;
    if (m_progress) m_progress->setLabelText(QStringLiteral("Stopping..."));
  });
  m_progress->setValue(0);
  m_progress->show();
  return path;
}

void SaveRunner::ShowProgress(double fraction) {
  if (m_progress && !m_stop) m_progress->setValue(static_cast<int>(std::lround(fraction * kProgressSteps)));
}

soundexport::SaveResult SaveRunner::Run(const soundexport::SaveRequest& request) {
  m_stop = false;
  QEventLoop loop;
  std::optional<soundexport::SaveResult> result;
  {
    std::jthread worker([this, &request, &result, &loop] {
      ThreadedSaveUi ui(*this);
      result = soundexport::OnSavePrc(request, ui);
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
  }
  m_progress.reset();
  ShowSaveEnd(m_questions, *result);
  return std::move(*result);
}

}  // namespace converterapp
