/*
 * Hands out cores from a queue and holds the process on one of them while a job is started. A core
 * from Take is meant for a CorePin and goes back through Give when the job ends; -1 passes through
 * all three as "steer nothing".
 */
#include "job_cores.h"

namespace cli {

JobCores::JobCores(const std::vector<int>& cores, std::size_t jobs) {
  if (cores.size() < 2 || jobs < 2) return;
  // One entry a job, so a core may be in the queue more than once: cores 0 and 2 with five jobs
  // give 0, 2, 0, 2, 0.
  for (std::size_t i = 0; i < jobs; ++i) free_.push_back(cores[i % cores.size()]);
}

int JobCores::Take() {
  if (free_.empty()) return -1;
  const int core = free_.front();
  free_.pop_front();
  return core;
}

void JobCores::Give(int core) {
  if (core >= 0) free_.push_back(core);
}

CorePin::CorePin(int core) {
  if (core < 0 || core >= CPU_SETSIZE || ::sched_getaffinity(0, sizeof cores_, &cores_) != 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  // If the system refuses, pinned_ stays false and Release has nothing to undo.
  pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
}

void CorePin::Release() {
  if (pinned_) ::sched_setaffinity(0, sizeof cores_, &cores_);
  // Makes a second Release harmless, as when the destructor follows an explicit call.
  pinned_ = false;
}

}  // namespace cli
