/*
 * Lists the processors the scheduler lets the calling thread run on, in rising order.
 */
#include "media/processors.h"

#include <sched.h>

namespace media {

std::vector<int> AllowedCores() {
  cpu_set_t allowed;
  std::vector<int> cores;
  // On failure the list is empty.
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
  }
  return cores;
}

}  // namespace media
