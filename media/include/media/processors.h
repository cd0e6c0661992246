// The processors this process may run on: what sizes the export's decoding
// threads, the envelope's split and a batch's jobs.
#pragma once

#include <vector>

namespace media {

// The cores this process may run on, in order; empty when the system does
// not say.
std::vector<int> AllowedCores();

}  // namespace media
