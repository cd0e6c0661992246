// Runs quavette under ptrace, stopping it at the entry of every system call
// that writes, syncs, names or closes a file, so that a test can act at an
// exact point of a write: kill the process there, send it a signal, or
// change a file under it; or counting what it reads from a folder's files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "faults/child_process.h"

namespace faulttest {


// The files in folder that the process holds open for writing, read from
// /proc: an unnamed file shows there as "folder/#12345 (deleted)".
inline std::vector<std::string> WritersIn(pid_t pid, const std::filesystem::path& folder) {
  std::vector<std::string> writers;
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string prefix = folder.string() + "/";
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (ec || target.rfind(prefix, 0) != 0) continue;
    std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("flags:", 0) == 0 && (std::strtoul(line.c_str() + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY)
        writers.push_back(target);
    }
  }
  return writers;
}

// A run of quavette traced system call by system call (see RunTraced).
struct TracedRun {
  bool traced = false;  // false where the system lets no process be traced
  int writePoints = 0;  // stops while a file was open for writing in the folder
  bool acted = false;    // the act ran
  int status = -1;      // as Wait gives it: the exit status, or 128 + the signal
};

inline bool WritesNamesOrCloses(long long nr) {
  switch (nr) {
    case SYS_write: case SYS_writev: case SYS_pwrite64: case SYS_pwritev: case SYS_pwritev2:
    case SYS_fsync: case SYS_fdatasync: case SYS_sync_file_range: case SYS_ftruncate: case SYS_fallocate:
    case SYS_fchmod: case SYS_fchown: case SYS_link: case SYS_linkat: case SYS_rename: case SYS_renameat:
    case SYS_renameat2: case SYS_close:
      return true;
    default:
      return false;
  }
}

// Starts quavette as launch says under ptrace, stopped at its start with
// its system calls to be traced. -1 when it ended at once; traced is false
// then if the system lets no process be traced.
inline pid_t StartTraced(const Launch& launch, bool& traced) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    SetUpChild(launch);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the leak check cannot run under ptrace
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    ExecQuavette(launch);
  }
  int status = 0;
  // It stops at its start, or ended at once: 126 when it could not be traced.
  traced = true;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    traced = !(WIFEXITED(status) && WEXITSTATUS(status) == 126);
    return -1;
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
  return pid;
}

// Lets the traced process pid run to its end, handing on the signals it
// receives, and calls onCall at each stop at the entry or the exit of a
// system call (onCall may kill it). Returns what Wait would: the exit
// status, or 128 + the signal; -1 where the process was lost.
inline int FollowSystemCalls(pid_t pid, const std::function<void(const __ptrace_syscall_info&)>& onCall) {
  int status = 0;
  int pass = 0;  // a signal to hand on to the process
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
    pass = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (!WIFSTOPPED(status)) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const int stop = WSTOPSIG(status);
    if (stop != (SIGTRAP | 0x80)) {
      if (stop != SIGTRAP) pass = stop;  // SIGTRAP: the stop at an exec
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) > 0) onCall(info);
  }
}

// Runs quavette as launch says under ptrace, stopping it at the entry of
// every system call that writes, syncs, names or closes a file
// (WritesNamesOrCloses). Each such stop where the process holds a file open
// for writing in folder (or below it) is a writing point; at the point
// numbered actAt (from 0) act runs with the process stopped there, which
// then goes on (a signal sent by act is delivered as the system would). An
// actAt of -1 lets it run to its end.
inline TracedRun RunTraced(const Launch& launch, const std::filesystem::path& folder, int actAt,
                           const std::function<void(pid_t)>& act) {
  TracedRun run;
  const pid_t pid = StartTraced(launch, run.traced);
  if (pid < 0) return run;
  run.status = FollowSystemCalls(pid, [&](const __ptrace_syscall_info& info) {
    if (!run.acted && info.op == PTRACE_SYSCALL_INFO_ENTRY &&
        WritesNamesOrCloses(static_cast<long long>(info.entry.nr)) && !WritersIn(pid, folder).empty() &&
        run.writePoints++ == actAt) {
      act(pid);
      run.acted = true;
    }
  });
  return run;
}

// A run of quavette with what it read from the files of a folder counted
// (see CountReads).
struct ReadRun {
  bool traced = false;      // false where the system lets no process be traced
  std::uint64_t bytes = 0;  // read from files in the folder, as the reads returned them
  bool cutShort = false;    // killed once bytes passed the limit
  int status = -1;          // as Wait gives it: the exit status, or 128 + the signal
};

// The argument of system call nr that is the descriptor it reads from, or
// -1 for a call that reads no file.
inline int ReadFromArgument(long long nr) {
  switch (nr) {
    case SYS_read: case SYS_readv: case SYS_pread64: case SYS_preadv: case SYS_preadv2:
    case SYS_copy_file_range: case SYS_splice:
      return 0;
    case SYS_sendfile:
      return 1;
    default:
      return -1;
  }
}

// Whether the process's descriptor fd is a file in folder (or below it).
inline bool OpenIn(pid_t pid, unsigned long long fd, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::string target =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec).string();
  return !ec && target.rfind(folder.string() + "/", 0) == 0;
}

// Runs quavette as launch says under ptrace and adds up the bytes that its
// reads return from files in folder (a canonical path). A file mapped into
// memory is not seen. Once more than limit bytes are read the process is
// killed, so that a run that would read gigabytes ends at once.
inline ReadRun CountReads(const Launch& launch, const std::filesystem::path& folder, std::uint64_t limit) {
  ReadRun run;
  const pid_t pid = StartTraced(launch, run.traced);
  if (pid < 0) return run;
  bool reading = false;  // the system call under way reads from the folder
  run.status = FollowSystemCalls(pid, [&](const __ptrace_syscall_info& info) {
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      const int argument = ReadFromArgument(static_cast<long long>(info.entry.nr));
      reading = argument >= 0 && OpenIn(pid, info.entry.args[argument], folder);
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && reading) {
      reading = false;
      if (!info.exit.is_error && info.exit.rval > 0) run.bytes += static_cast<std::uint64_t>(info.exit.rval);
      if (run.bytes > limit && !run.cutShort) {
        ::kill(pid, SIGKILL);
        run.cutShort = true;
      }
    }
  });
  return run;
}

}  // namespace faulttest
