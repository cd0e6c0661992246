// Reads what the band draws on a thread of its own and hands each result to
// the UI thread, so that the band stays usable meanwhile: a sound's sketch
// and outline, or a zoomed view's columns from the file. A new job, or the
// end of this object, stops the one running; a result that arrives for a
// job that was replaced is dropped.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "media/wave_export.h"

namespace converterapp {

class EnvelopeJob final : public QObject {
 public:
  // Runs a step on the UI thread, unless the job has been replaced.
  using Post = std::function<void(std::function<void()> step)>;
  // The work, on the job's thread: it stops early when stop says so.
  using Work = std::function<void(const media::StopFn& stop, const Post& post)>;

  EnvelopeJob() = default;
  ~EnvelopeJob() override { Stop(); }
  EnvelopeJob(const EnvelopeJob&) = delete;
  EnvelopeJob& operator=(const EnvelopeJob&) = delete;

  void Start(Work work);
  // Stops the running job, if any, and waits for its thread.
  void Stop();
  bool Running() const { return m_thread.joinable() && !m_finished->load(); }

 private:
  std::jthread m_thread;
  std::shared_ptr<std::atomic<bool>> m_finished = std::make_shared<std::atomic<bool>>(true);
  std::uint64_t m_generation = 0;
};

}  // namespace converterapp
