#include "interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>

#include "byteio/posix_file.h"
#include "palmdb/temporaries.h"

namespace cli {
namespace {

// Set once before the handler is installed; a terminal also gets its
// progress line cleared.
bool g_clearLine = false;
pthread_t g_commandThread{};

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
// which either happened whole or not at all. While a thread is between
// making such a name and removing or renaming it, the signal waits for it.
void OnInterrupt(int sig) {
  // The system hands the signal to any thread that does not block it, such
  // as a decoder's while this one starts a thread; it is passed on, so that
  // the program ends from the thread that runs the command.
  if (::pthread_equal(::pthread_self(), g_commandThread) == 0) {
    ::pthread_kill(g_commandThread, sig);
    return;
  }
  if (!byteio::TerminationMayProceed(sig)) return;
  palmdb::RemovePendingTemporaries();
  if (g_clearLine) WriteText("\r\033[K", 4);
  static constexpr char kText[] = "quavette: interrupted\n";
  WriteText(kText, sizeof kText - 1);
  ::_exit(128 + sig);
}

}  // namespace

void HoldTerminationSignals(bool hold) {
  sigset_t set;
  ::sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&set, sig);
  ::pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void PrepareForWriting() {
  ::signal(SIGXFSZ, SIG_IGN);
  g_clearLine = ::isatty(STDERR_FILENO) == 1;
  g_commandThread = ::pthread_self();
  byteio::HandleTerminationSignals(OnInterrupt);
}

}  // namespace cli
