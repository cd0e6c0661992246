// The temporary files that a database write has on disk. Writes go through
// unnamed files where the system offers them, so that nothing is left behind
// even when the process is killed; where it does not, the named temporary is
// listed here while it exists, so that a signal handler can remove it.
#pragma once

namespace palmdb {

// Removes every named temporary that a write in this process has on disk
// right now. Safe to call from a signal handler (it only calls unlink).
void RemovePendingTemporaries() noexcept;

}  // namespace palmdb
