// The semaphore that paces the preview loop: released by the sound
// channel's callback, waited for by the loop, so that at most two buffers are
// ever queued.
#pragma once

#include <condition_variable>
#include <mutex>

namespace media {

// A semaphore with a maximum count: a release that would exceed it fails.
class CountingSemaphore {
 public:
  CountingSemaphore(int initial, int maximum) : count_(initial), max_(maximum) {}
  bool Release() {
    std::lock_guard lock(mutex_);
    if (count_ >= max_) return false;
    ++count_;
    cv_.notify_one();
    return true;
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return count_ > 0; });
    --count_;
  }
  // Waits at most `timeout`; true when the count was taken.
  template <class Duration>
  bool WaitFor(Duration timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return count_ > 0; })) return false;
    --count_;
    return true;
  }
  int Count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int count_;
  int max_;
};

}  // namespace media
