#include "filesafe/temporaries.h"

#include <limits.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace filesafe {

// Named temporaries on disk right now. A slot is taken and filled with the
// termination signals blocked, so a handler sees either no name or a whole one.
struct PendingSlot {
  std::atomic<bool> taken{false};
  std::atomic<bool> named{false};
  std::array<char, PATH_MAX> path{};
};
namespace {
std::array<PendingSlot, 8> g_pending;
}  // namespace

void PendingName::Remember(const std::string& path) {
  Forget();
  if (path.size() >= PATH_MAX) return;  // such a name could not be created anyway
  for (auto& slot : g_pending) {
    bool expected = false;
    if (slot.taken.compare_exchange_strong(expected, true)) {
      std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
      slot.named.store(true);
      slot_ = &slot;
      return;
    }
  }
}

void PendingName::Forget() {
  if (slot_ == nullptr) return;
  slot_->named.store(false);
  slot_->taken.store(false);
  slot_ = nullptr;
}

void RemovePendingTemporaries() noexcept {
  for (auto& slot : g_pending) {
    if (slot.named.load()) ::unlink(slot.path.data());
  }
}

}  // namespace filesafe
