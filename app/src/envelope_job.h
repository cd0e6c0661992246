// Reads a sound's envelope on a thread of its own and hands it to the UI
// thread when done (a long sound twice: sketched, then read whole), so the
// band stays usable meanwhile. A new job, or the
// end of this object, stops the one running; a result that arrives for a
// job that was replaced is dropped.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "media/envelope.h"

namespace converterapp {

class EnvelopeJob final : public QObject {
 public:
  // Called on the UI thread with each envelope, or the failure.
  using Done = std::function<void(media::MediaResult<media::Envelope> result)>;

  EnvelopeJob() = default;
  ~EnvelopeJob() override { Stop(); }
  EnvelopeJob(const EnvelopeJob&) = delete;
  EnvelopeJob& operator=(const EnvelopeJob&) = delete;

  void Start(const std::string& path, int columns, Done done);
  // Stops the running job, if any, and waits for its thread.
  void Stop();
  bool Running() const { return m_thread.joinable() && !m_finished->load(); }

 private:
  std::jthread m_thread;
  std::shared_ptr<std::atomic<bool>> m_finished = std::make_shared<std::atomic<bool>>(true);
  std::uint64_t m_generation = 0;
};

}  // namespace converterapp
