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
    const media::StopFn stopped = [&stop] { return stop.stop_requested(); };
    // Delivered through the UI thread's queue: a call still queued when this
    // object goes is dropped with it.
    const auto deliver = [this, generation, &done](media::MediaResult<media::Envelope> result) {
      QMetaObject::invokeMethod(
          this,
          [this, generation, result = std::move(result), done]() mutable {
            if (generation == m_generation) done(std::move(result));
          },
          Qt::QueuedConnection);
    };
    // A long sound is sketched first, so that it shows at once, then read
    // whole; a failure of the second reading leaves the sketch.
    auto result = media::ComputeEnvelope(path, columns, stopped, media::EnvelopeDetail::SketchLongSounds);
    const bool sketched = result && result->sketched;
    if (!stop.stop_requested()) deliver(std::move(result));
    if (sketched && !stop.stop_requested()) {
      auto whole = media::ComputeEnvelope(path, columns, stopped);
      if (whole && !stop.stop_requested()) deliver(std::move(whole));
    }
    finished->store(true);
  });
}

}  // namespace converterapp
