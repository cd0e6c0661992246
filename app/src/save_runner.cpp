#include "save_runner.h"

#include <QEventLoop>
#include <QFile>

#include <sys/stat.h>

#include <cmath>
#include <thread>
#include <utility>

#include "converterapp/chooser_folders.h"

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

  void ShowMessage(const soundexport::SaveMessage& message) override {
    QMetaObject::invokeMethod(
        &m_runner, [this, &message] { m_runner.ShowMessage(message); }, Qt::BlockingQueuedConnection);
  }

  void Progress(double fraction) override {
    QMetaObject::invokeMethod(
        &m_runner, [this, fraction] { m_runner.ShowProgress(fraction); }, Qt::QueuedConnection);
  }

  bool StopRequested() override { return m_runner.StopRequested(); }

 private:
  SaveRunner& m_runner;
};

}  // namespace

std::optional<QString> SaveRunner::AskSavePath(const QString& initialName) {
  std::optional<QString> path = m_questions.AskSavePath(m_folder, initialName);
  if (!path) return path;
  m_chosen = path;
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

void SaveRunner::ShowMessage(const soundexport::SaveMessage& message) {
  if (m_progress) m_progress->hide();
  m_questions.ShowMessage(QString::fromStdString(message.text), QString::fromStdString(message.caption),
                          message.icon);
}

void SaveRunner::ShowProgress(double fraction) {
  if (m_progress && !m_stop) m_progress->setValue(static_cast<int>(std::lround(fraction * kProgressSteps)));
}

soundexport::SaveOutcome SaveRunner::Run(const soundexport::SaveRequest& request) {
  m_stop = false;
  QEventLoop loop;
  soundexport::SaveOutcome outcome = soundexport::SaveOutcome::NoFile;
  {
    std::jthread worker([this, &request, &outcome, &loop] {
      ThreadedSaveUi ui(*this);
      outcome = soundexport::OnSavePrc(request, ui);
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
  }
  m_progress.reset();
  return outcome;
}

}  // namespace converterapp
