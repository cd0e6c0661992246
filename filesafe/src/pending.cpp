#include "filesafe/temporaries.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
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
  std::atomic<bool> folder{false};
  std::array<char, PATH_MAX> path{};
};
namespace {
std::array<PendingSlot, 8> g_pending;
}  // namespace

void PendingName::Remember(const std::string& path) { Remember(path, false); }
void PendingName::RememberFolder(const std::string& path) { Remember(path, true); }

void PendingName::Remember(const std::string& path, bool folder) {
  Forget();
  if (path.size() >= PATH_MAX) return;  // such a name could not be created anyway
  for (auto& slot : g_pending) {
    bool expected = false;
    if (slot.taken.compare_exchange_strong(expected, true)) {
      std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
      slot.folder.store(folder);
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

void RemoveFolderAndFiles(const char* path) noexcept {
  const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) {
    // getdents64 is a plain system call, where opendir would allocate. The
    // listing starts again after each pass that removed something, since
    // removing while listing may skip names; a folder of ours holds a
    // bounded number of files, so the passes are bounded too.
    alignas(8) char buffer[4096];
    for (int pass = 0; pass < 64; ++pass) {
      bool removed = false;
      ::lseek(dir, 0, SEEK_SET);
      for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) break;
        // Each entry: inode (8), offset (8), its length (2), type (1), name.
        for (long at = 0; at + 19 < n;) {
          unsigned short length = 0;
          std::memcpy(&length, buffer + at + 16, sizeof length);
          if (length == 0) break;
          const char* name = buffer + at + 19;
          const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
          if (!dots && ::unlinkat(dir, name, 0) == 0) removed = true;
          at += length;
        }
      }
      if (!removed) break;
    }
    ::close(dir);
  }
  ::rmdir(path);
}

void RemovePendingTemporaries() noexcept {
  for (auto& slot : g_pending) {
    if (!slot.named.load()) continue;
    if (slot.folder.load()) {
      RemoveFolderAndFiles(slot.path.data());
    } else {
      ::unlink(slot.path.data());
    }
  }
}

}  // namespace filesafe
