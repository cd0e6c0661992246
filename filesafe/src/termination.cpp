#include "filesafe/termination.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "filesafe/temporaries.h"

namespace filesafe {
namespace {

// The process's state for ending on a signal, in one word so that handlers
// and the threads that hold the signals back agree without locks: how many
// holders there are, whether a signal waits for them, and whether a handler
// is ending the program.
constexpr std::uint32_t kEnding = 1u << 31;
constexpr std::uint32_t kSignalWaits = 1u << 30;
constexpr std::uint32_t kHolders = kSignalWaits - 1;
std::atomic<std::uint32_t> g_termination{0};
std::atomic<int> g_waitingSignal{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

[[noreturn]] void WaitForTheEnd() {
  for (;;) ::pause();
}

// Set once, before the handler is installed.
TerminationPlan g_plan;
pthread_t g_installingThread{};

void EndProgram(int sig) {
  if (g_plan.onInstallingThread && ::pthread_equal(::pthread_self(), g_installingThread) == 0) {
    ::pthread_kill(g_installingThread, sig);
    return;
  }
  if (!TerminationMayProceed(sig)) return;
  // The program ends here, so every file it has open beyond the standard
  // three is closed first: a FUSE file system keeps an open file whose name
  // is removed under a hidden name, which would keep a temporary folder
  // from being removed.
  ::close_range(3, ~0u, 0);
  // Unnamed temporaries leave nothing on disk, and a named one (where the
  // system cannot make unnamed files) is removed here; an output is
  // replaced only by a rename, which either happened whole or not at all.
  RemovePendingTemporaries();
  if (g_plan.lastWords != nullptr) g_plan.lastWords(sig);
  if (g_plan.end == TerminationEnd::ExitStatus) ::_exit(128 + sig);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The notice's state; a handler may do little more than store and write.
std::atomic<int> g_noticed{0};
std::atomic<int> g_noticeWake{-1};

void Notice(int sig) {
  const int saved = errno;
  g_noticed.store(sig);
  const int fd = g_noticeWake.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationSignalsBlocked::TerminationSignalsBlocked() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
  std::uint32_t state = g_termination.load();
  do {
    // Another thread is ending the program: nothing may begin now.
    if ((state & kEnding) != 0) WaitForTheEnd();
  } while (!g_termination.compare_exchange_weak(state, state + 1));
}

TerminationSignalsBlocked::~TerminationSignalsBlocked() {
  // The mask first: a signal that comes to this thread meanwhile still finds
  // it holding, and waits like the others.
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  std::uint32_t state = g_termination.load();
  bool last = false;
  do {
    last = (state & kHolders) == 1;
  } while (!g_termination.compare_exchange_weak(state, last ? 0 : state - 1));
  if (last && (state & kSignalWaits) != 0) ::raise(g_waitingSignal.load());
}

void HandleTerminationSignals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

bool TerminationMayProceed(int sig) noexcept {
  std::uint32_t state = g_termination.load();
  for (;;) {
    if ((state & kEnding) != 0) WaitForTheEnd();
    if ((state & kHolders) == 0) {
      if (g_termination.compare_exchange_weak(state, kEnding)) return true;
      continue;
    }
    // Stored before the flag, so that the last holder finds it.
    g_waitingSignal.store(sig);
    if (g_termination.compare_exchange_weak(state, state | kSignalWaits)) return false;
  }
}

void EndOnTermination(const TerminationPlan& plan) {
  ::signal(SIGXFSZ, SIG_IGN);
  g_plan = plan;
  g_installingThread = ::pthread_self();
  HandleTerminationSignals(EndProgram);
}

void HoldTerminationSignals(bool hold) {
  sigset_t set;
  ::sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&set, sig);
  ::pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

TerminationNotice::TerminationNotice(std::initializer_list<int> which) {
  g_noticed.store(0);
  // The signals are noted even without a pipe, for callers that only ask.
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = UniqueFd(wake[0]);
    wakeWrite_ = UniqueFd(wake[1]);
  } else {
    pipeError_ = errno;
  }
  g_noticeWake.store(wakeWrite_.Get());
  struct sigaction action {};
  action.sa_handler = Notice;
  ::sigemptyset(&action.sa_mask);
  for (int sig : which) {
    if (count_ == kMaxSignals) break;
    signals_[count_] = sig;
    ::sigaction(sig, &action, &previous_[count_]);
    ++count_;
  }
}

TerminationNotice::~TerminationNotice() {
  for (int i = 0; i < count_; ++i) ::sigaction(signals_[i], &previous_[i], nullptr);
  g_noticeWake.store(-1);
}

int TerminationNotice::Signal() const noexcept { return g_noticed.load(); }

void TerminationNotice::Drain() const {
  unsigned char byte = 0;
  while (wakeRead_.Valid() && ::read(wakeRead_.Get(), &byte, 1) == 1) {
  }
}

}  // namespace filesafe
