#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <initializer_list>

#include "palmdb/temporaries.h"

namespace cli {
namespace {

// Set once before the handler is installed; a terminal also gets its
// progress line cleared.
bool g_clearLine = false;

void WriteText(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Only async-signal-safe calls: the sound temporaries have no name on disk,
// and the database's own named temporary (where the system cannot make
// unnamed files) is removed here; the output is replaced only by a rename,
// which either happened whole or not at all.
void OnInterrupt(int sig) {
  palmdb::RemovePendingTemporaries();
  if (g_clearLine) WriteText("\r\033[K", 4);
  static constexpr char kText[] = "quavette: interrupted\n";
  WriteText(kText, sizeof kText - 1);
  ::_exit(128 + sig);
}

}  // namespace

void PrepareForWriting() {
  ::signal(SIGXFSZ, SIG_IGN);
  g_clearLine = ::isatty(STDERR_FILENO) == 1;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  ::sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace cli
