// The frequency of a steady tone, for tests that check a sound keeps its pitch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// The tone's frequency from its rising zero crossings, in Hz at rate.
inline double ToneFrequency(const std::vector<float>& mono, std::int32_t rate) {
  std::int64_t first = -1, last = -1, crossings = 0;
  for (std::size_t i = 1; i < mono.size(); ++i) {
    if (mono[i - 1] < 0 && mono[i] >= 0) {
      if (first < 0) first = static_cast<std::int64_t>(i);
      last = static_cast<std::int64_t>(i);
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

}  // namespace testsupport
