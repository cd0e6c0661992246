// The named temporary files this process has on disk. Writes go through
// unnamed files where the system offers them, so that nothing is left behind
// even when the process is killed; where it does not, a named temporary is
// listed here while it exists, so that a signal handler can remove it.
#pragma once

#include <string>

namespace filesafe {

struct PendingSlot;

// Lists a named temporary while it exists; remember and forget it with the
// termination signals held back (TerminationSignalsBlocked), so that a
// handler sees either no name or a whole one.
class PendingName {
 public:
  PendingName() = default;
  ~PendingName() { Forget(); }
  PendingName(const PendingName&) = delete;
  PendingName& operator=(const PendingName&) = delete;

  void Remember(const std::string& path);
  // A temporary folder whose files are all this process's: it goes with
  // them.
  void RememberFolder(const std::string& path);
  void Forget();

 private:
  void Remember(const std::string& path, bool folder);
  PendingSlot* slot_ = nullptr;
};

// Removes every named temporary that a write in this process has on disk
// right now, folders with the files in them. Safe to call from a signal
// handler (it only opens, lists, unlinks and closes).
void RemovePendingTemporaries() noexcept;

// Removes the folder at path and the files in it (not folders within it),
// as RemovePendingTemporaries does; safe in a signal handler.
void RemoveFolderAndFiles(const char* path) noexcept;

}  // namespace filesafe
