// Which core each job of a batch starts on. Linux places a new process by
// the load it sees during the fork, while the forking process still runs,
// and often queued a new job behind another running job, sharing that core
// for 10-15 ms while another core sat idle. So each job is started on a
// core of its own: at first on the allowed cores in turn, later on the core
// of the job it replaces. A job is free to move once it runs.
#pragma once

#include <sched.h>

#include <deque>
#include <vector>

#include "media/processors.h"

namespace cli {

using media::AllowedCores;

class JobCores {
 public:
  // Steers nothing with fewer than two cores, or one job at a time (which
  // the system places well, on whichever core is idle).
  JobCores(const std::vector<int>& cores, std::size_t jobs);

  // A core for the next job, or -1 to let the system choose.
  int Take();
  // Gives back the core of a job that has ended (or did not start).
  void Give(int core);

 private:
  std::deque<int> free_;
};

// Holds this process on one core, so that a child forked meanwhile starts
// there; Release (in parent and child alike) gives back the cores it had.
// A core of -1 holds nothing.
class CorePin {
 public:
  explicit CorePin(int core);
  CorePin(const CorePin&) = delete;
  CorePin& operator=(const CorePin&) = delete;
  ~CorePin() { Release(); }

  void Release();

 private:
  cpu_set_t cores_{};
  bool pinned_ = false;
};

}  // namespace cli
