/*
 * Start ends the previous job before launching the next, so one object never runs two worker
 * threads at once. The generation number ties each queued step to the job that posted it.
 */
#include "envelope_job.h"

#include <QMetaObject>

#include <utility>

namespace converterapp {

void EnvelopeJob::Stop() {
  if (m_thread.joinable()) {
    m_thread.request_stop();
    m_thread.join();
  }
  // Joining does not empty the event queue: steps posted before the stop still arrive, carry the
  // old number and are dropped.
  ++m_generation;
}

void EnvelopeJob::Start(Work work) {
  Stop();
  const std::uint64_t generation = m_generation;
  m_finished = std::make_shared<std::atomic<bool>>(false);
  m_thread = std::jthread(
      [this, generation, finished = m_finished, work = std::move(work)](std::stop_token stop) {
        const media::StopFn stopped = [&stop] { return stop.stop_requested(); };
        // Delivered through the UI thread's queue: a call still queued when
        // this object goes is dropped with it.
        const Post post = [this, generation, &stop](std::function<void()> step) {
          if (stop.stop_requested()) return;
          QMetaObject::invokeMethod(
              this,
              [this, generation, step = std::move(step)] {
                if (generation == m_generation) step();
              },
              Qt::QueuedConnection);
        };
        work(stopped, post);
        // Set once the work returns, so Running() can turn false while its last steps are still
        // queued.
        finished->store(true);
      });
}

}  // namespace converterapp
