// A termination signal and a thread that holds such signals back: the system
// hands the signal to another thread, whose handler must wait for the holder.
// Each case runs in a child process, since a handler that may proceed ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "filesafe/termination.h"

namespace {

// Exit statuses of the child.
constexpr int kEndedInTime = 42;   // the handler went on only once nobody held
constexpr int kEndedTooSoon = 43;  // the handler went on while a thread held
constexpr int kNeverHandled = 44;  // the signal got lost
constexpr int kBeganTooLate = 45;  // a thread began to hold after the end began

std::atomic<bool> g_holderLeaving{false};
std::atomic<int> g_deferred{0};
std::atomic<bool> g_ending{false};

void EndNow(int sig) {
  if (!filesafe::TerminationMayProceed(sig)) {
    ++g_deferred;
    return;
  }
  ::_exit(g_holderLeaving ? kEndedInTime : kEndedTooSoon);
}

void BeginEnding(int sig) {
  if (filesafe::TerminationMayProceed(sig)) g_ending = true;
}

template <typename Condition>
bool WaitUntil(Condition condition) {
  for (int i = 0; i < 5000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return condition();
}

// Runs body in a child process and returns its exit status.
template <typename Body>
int InChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(Termination, ASignalWaitsForTheThreadThatHoldsItBackAndIsNotLost) {
  const int status = InChild([] {
    filesafe::HandleTerminationSignals(EndNow);
    std::atomic<bool> holding{false}, release{false};
    std::thread holder([&] {
      filesafe::TerminationSignalsBlocked quiet;
      holding = true;
      WaitUntil([&] { return release.load(); });
      g_holderLeaving = true;
    });
    WaitUntil([&] { return holding.load(); });
    // The holder blocks it, so this thread takes it, and must not end yet.
    ::kill(::getpid(), SIGTERM);
    if (!WaitUntil([] { return g_deferred.load() == 1; })) return kNeverHandled;
    release = true;
    holder.join();  // raises the signal again on its way out
    return kNeverHandled;
  });
  EXPECT_EQ(status, kEndedInTime);
}

TEST(Termination, NoThreadBeginsToHoldOnceTheEndHasBegun) {
  const int status = InChild([] {
    filesafe::HandleTerminationSignals(BeginEnding);
    ::kill(::getpid(), SIGTERM);
    if (!g_ending) return kNeverHandled;
    std::atomic<bool> began{false};
    std::atomic<pid_t> lateThread{0};
    std::thread late([&] {
      lateThread = ::gettid();
      filesafe::TerminationSignalsBlocked quiet;
      began = true;
    });
    late.detach();
    // Either it began, or it waits for the end in pause(), as the system
    // shows: no length of time decides which.
    const auto waitsInPause = [&] {
      if (lateThread == 0) return false;
      std::ifstream call("/proc/self/task/" + std::to_string(lateThread.load()) + "/syscall");
      long number = -1;
      return call >> number && number == SYS_pause;
    };
    if (!WaitUntil([&] { return began.load() || waitsInPause(); })) return kNeverHandled;
    return began ? kBeganTooLate : kEndedInTime;
  });
  EXPECT_EQ(status, kEndedInTime);
}

// A notice notes the signals it was given, wakes a poll, and gives the
// handling back as it was when it ends; a program relies on all three to
// stop its loop once and then end as before.
TEST(Termination, ANoticeNotesItsSignalsAndGivesTheHandlingBack) {
  const int status = InChild([] {
    static std::atomic<int> before{0};
    struct sigaction earlier {};
    earlier.sa_handler = [](int sig) { before = sig; };
    ::sigemptyset(&earlier.sa_mask);
    ::sigaction(SIGHUP, &earlier, nullptr);
    {
      filesafe::TerminationNotice notice({SIGINT, SIGHUP});
      if (notice.WakeFd() < 0 || notice.Signal() != 0) return 1;
      ::raise(SIGHUP);
      if (notice.Signal() != SIGHUP || before != 0) return 2;
      pollfd woken{notice.WakeFd(), POLLIN, 0};
      if (::poll(&woken, 1, 0) != 1) return 3;
      notice.Drain();
      if (::poll(&woken, 1, 0) != 0) return 4;
    }
    ::raise(SIGHUP);
    return before == SIGHUP ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
