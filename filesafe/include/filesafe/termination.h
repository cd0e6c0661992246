// Ending the program on INT, TERM or HUP with nothing left behind: the one
// handler a program installs, the holding back of those signals while a
// named temporary is between having a name and losing it, and a notice for
// programs whose own loop stops on a signal.
#pragma once

#include <signal.h>

#include <initializer_list>

#include "filesafe/unique_fd.h"

namespace filesafe {

// How the program ends once every pending temporary is removed.
enum class TerminationEnd {
  ExitStatus,  // _exit(128 + the signal's number)
  AsSignal,    // by the signal itself, as it would have without a handler
};

struct TerminationPlan {
  TerminationEnd end = TerminationEnd::AsSignal;
  // Called last, before the end; async-signal-safe calls only (a message).
  void (*lastWords)(int sig) = nullptr;
  // The signal is passed on to the thread that installed the plan, which
  // ends the program: the system hands it to any thread that does not block
  // it, such as a decoder's while the main one starts a thread.
  bool onInstallingThread = false;
};

// Makes the plan the program's handling of INT, TERM and HUP, and lets a
// write beyond the file-size limit fail like any other write (SIGXFSZ is
// ignored). Call before the program writes anything.
void EndOnTermination(const TerminationPlan& plan);

// Holds back (or lets through) INT, TERM and HUP on this thread, as across
// an exec: the new program lets them through once its handling is in place.
void HoldTerminationSignals(bool hold);

// Holds back the signals that end a program politely (INT, TERM, HUP, QUIT)
// while it lives, so that a handler never ends the program while a temporary
// file is between having a name and losing it. Blocking them on this thread
// alone is not enough: the system then hands them to another thread, whose
// handler must ask TerminationMayProceed first.
class TerminationSignalsBlocked {
 public:
  TerminationSignalsBlocked();
  ~TerminationSignalsBlocked();
  TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
  TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

// For a handler of those signals, on whatever thread it runs. True: the
// program may end now, and no TerminationSignalsBlocked can begin any more
// (a thread that tries waits for the end). False: a thread holds them back
// right now; the handler should return, and the signal is raised again on
// the last such thread as it lets go. A second handler that comes while the
// first ends the program waits here for the end. Async-signal-safe.
bool TerminationMayProceed(int sig) noexcept;

// Makes handler the one for INT, TERM and HUP. While it runs on a thread, all
// four wait (a second one must not find that thread inside the first, which
// may be waiting for the end), and calls it interrupts go on afterwards.
void HandleTerminationSignals(void (*handler)(int));

// For a program that stops its own loop on a signal instead of ending at
// once (a batch that stops its children, a playback that stops early): while
// the notice lives, the signals given are noted, not acted on; the previous
// handling comes back when it ends. One notice at a time.
class TerminationNotice {
 public:
  explicit TerminationNotice(std::initializer_list<int> which = {SIGINT, SIGTERM, SIGHUP});
  ~TerminationNotice();
  TerminationNotice(const TerminationNotice&) = delete;
  TerminationNotice& operator=(const TerminationNotice&) = delete;

  // The last signal noted, or 0. Safe on any thread.
  int Signal() const noexcept;
  // A descriptor that becomes readable when a signal is noted, for poll;
  // -1 when none could be made (PipeError() then says why, as errno).
  int WakeFd() const { return wakeRead_.Get(); }
  int PipeError() const { return pipeError_; }
  // Empties WakeFd after poll found it readable.
  void Drain() const;

 private:
  static constexpr int kMaxSignals = 4;
  int signals_[kMaxSignals] = {};
  struct sigaction previous_[kMaxSignals] = {};
  int count_ = 0;
  UniqueFd wakeRead_, wakeWrite_;
  int pipeError_ = 0;
};

}  // namespace filesafe
