#include "envelope_job.h"

#include <QMetaObject>

#include <utility>

namespace converterapp {

void EnvelopeJob::Stop() {
  if (m_thread.joinable()) {
    m_thread.request_stop();
    m_thread.join();
  }
  ++m_generation;
}

void EnvelopeJob::Start(const std::string& path, int columns, Done done) {
  Stop();
  const std::uint64_t generation = m_generation;
  m_finished = std::make_shared<std::atomic<bool>>(false);
  m_thread = std::jthread([this, path, columns, generation, finished = m_finished,
                           done = std::move(done)](std::stop_token stop) mutable {
    auto result = media::ComputeEnvelope(path, columns, [&stop] { return stop.stop_requested(); });
    finished->store(true);
    if (stop.stop_requested()) return;
    // Delivered through the UI thread's queue: a call still queued when this
    // object goes is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, generation, result = std::move(result), done = std::move(done)]() mutable {
          if (generation == m_generation) done(std::move(result));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace converterapp
