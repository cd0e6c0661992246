#include "interrupt.h"

#include <unistd.h>

#include <cstddef>

#include "filesafe/termination.h"

namespace cli {
namespace {

// Set once before the handling is installed; a terminal also gets its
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

// Async-signal-safe: the last words of a command that is interrupted.
void SayInterrupted(int) {
  if (g_clearLine) WriteText("\r\033[K", 4);
  static constexpr char kText[] = "quavette: interrupted\n";
  WriteText(kText, sizeof kText - 1);
}

}  // namespace

void PrepareForWriting() {
  g_clearLine = ::isatty(STDERR_FILENO) == 1;
  filesafe::EndOnTermination(
      {.end = filesafe::TerminationEnd::ExitStatus, .lastWords = SayInterrupted, .onInstallingThread = true});
}

}  // namespace cli
