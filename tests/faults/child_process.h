// Runs the quavette program as a child process, for tests that need to watch
// it, signal it or race it: standard error goes to a file, TMPDIR and the
// working folder are the test's, and a file-size limit can stand in for a
// full disk.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_files.h"

namespace faulttest {

struct Child {
  pid_t pid = -1;
  std::string errPath;
};

struct Launch {
  std::vector<std::string> args = {};
  std::string tmpdir = {};
  std::string errPath = {};
  std::string cwd = {};                  // empty: the test's own
  rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE for the child
  bool ignoreFileSizeSignal = false;     // else SIGXFSZ keeps its default action
  std::vector<std::pair<std::string, std::string>> env = {};  // set in the child's environment
};

// In a forked child, before exec: standard streams, environment, folder,
// signals and limits as launch asks.
inline void SetUpChild(const Launch& launch) {
  const int err = ::open(launch.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(err, 2);
  ::setenv("TMPDIR", launch.tmpdir.c_str(), 1);
  for (const auto& [name, value] : launch.env) ::setenv(name.c_str(), value.c_str(), 1);
  if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
  // The test program may have set these; the child starts as a shell would start it.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) ::signal(sig, SIG_DFL);
  if (launch.ignoreFileSizeSignal) ::signal(SIGXFSZ, SIG_IGN);
  if (launch.fileSizeLimit != RLIM_INFINITY) {
    const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
}

// Replaces the forked child with quavette and launch's arguments.
[[noreturn]] inline void ExecQuavette(const Launch& launch) {
  std::vector<std::string> argv = {QUAVETTE_EXE};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  ::execv(QUAVETTE_EXE, cargs.data());
  ::_exit(127);
}

inline Child Start(const Launch& launch) {
  Child child;
  child.errPath = launch.errPath;
  child.pid = ::fork();
  if (child.pid == 0) {
    SetUpChild(launch);
    ExecQuavette(launch);
  }
  return child;
}

// The exit status, or 128 + the signal that ended the child (as a shell says).
inline int Wait(const Child& child) {
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string Text(const std::string& path) {
  const auto bytes = testsupport::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// True once the child holds a file open whose name (as /proc shows it, with
// " (deleted)" for one that has none any more) contains `part`; false when the
// child ended first or 20 s went by.
inline bool WaitForOpenFile(const Child& child, const std::string& part) {
  const std::string fds = "/proc/" + std::to_string(child.pid) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
      std::error_code linkError;
      const auto target = std::filesystem::read_symlink(entry.path(), linkError);
      if (!linkError && target.string().find(part) != std::string::npos) return true;
    }
    if (ec) return false;  // the child is gone
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

}  // namespace faulttest
