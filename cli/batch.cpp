#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "command.h"
#include "job_cores.h"
#include "media/wave_export.h"
#include "same_file.h"
#include "soundexport/names.h"
#include "soundexport/save_pipeline.h"

namespace cli {

namespace {

// The write end of the pipe on which the signal handler reports a signal;
// set before the handler is installed. A handler may do little more than
// write, so the batch's loop learns of the signal by polling the read end.
int g_signalPipe = -1;

void OnSignal(int sig) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe, &byte, 1);
  errno = saved;
}

// A child's standard error is kept up to this size: enough for any message
// of ours, and a bound on what a runaway child can make this process hold.
constexpr std::size_t kMaxChildText = 64 * 1024;

struct Child {
  pid_t pid = -1;
  std::size_t item = 0;
  int core = -1;   // the core it started on, -1 if the system chose
  int errFd = -1;  // read end of the child's standard error
  std::string text;
};

// One bar for the whole batch, counting files done, on a terminal only.
class BatchProgress {
 public:
  explicit BatchProgress(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {}

  void Draw(std::size_t done) {
    if (!shown_) return;
    constexpr int kWidth = 40;
    const int filled = total_ == 0 ? kWidth : static_cast<int>(done * kWidth / total_);
    std::fprintf(stderr, "\r[%-*.*s] %zu of %zu", kWidth, filled, "========================================", done,
                 total_);
    std::fflush(stderr);
    drawn_ = true;
  }

  void Clear() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
  }

 private:
  std::size_t total_;
  bool shown_;
  bool drawn_ = false;
};

// The arguments of this program's single-file convert for one item.
std::vector<std::string> ConvertArgs(const BatchItem& item, const BatchOptions& options) {
  std::vector<std::string> args = {"-o", item.output};
  if (options.force) args.emplace_back("--force");
  if (options.start) args.insert(args.end(), {"--start", *options.start});
  if (options.end) args.insert(args.end(), {"--end", *options.end});
  args.insert(args.end(), options.level.begin(), options.level.end());
  args.insert(args.end(), {"--", item.input});  // an input may start with '-'
  return args;
}

// Starts a child process that converts one item with its standard error on
// a pipe, and returns its pid; -1 with why set when it cannot start.
//
// The child is a fork of this process that runs the single-file convert and
// exits with its status, so every file still has a process of its own (a
// file that crashes its decoder takes only itself down) without each child
// loading and relocating the sound libraries again, which costs as much as
// converting a one-minute file and does not scale across processors.
pid_t StartChild(const BatchItem& item, const BatchOptions& options, int core, int& errFd, std::string& why) {
  std::vector<std::string> args = ConvertArgs(item, options);  // made before the fork: the child only runs
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    why = std::string("cannot start the conversion: ") + std::strerror(errno);
    return -1;
  }
  std::fflush(nullptr);  // nothing buffered may be written twice
  CorePin pin(core);
  const pid_t pid = ::fork();
  if (pid == 0) {
    pin.Release();
    // The child starts as a shell would start a program: standard input
    // empty, the signals' default actions and none blocked (it installs its
    // own handler before it writes), no descriptor but the standard three.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
      // Said on the pipe, which the batch shows under the input's name (when
      // descriptors have run out, say).
      const std::string text = std::string("quavette: cannot start the conversion: ") + std::strerror(errno) + "\n";
      [[maybe_unused]] const ssize_t n = ::write(fds[1], text.data(), text.size());
      ::_exit(kExitFailure);
    }
    ::close_range(3, ~0U, 0);
    // The jobs keep the processors busy: each decodes on its own thread.
    media::SetExportThreads(1);
    const int status = RunConvert(args);
    std::fflush(nullptr);
    ::_exit(status);
  }
  pin.Release();
  ::close(fds[1]);
  if (pid < 0) {
    why = std::string("cannot start the conversion: ") + std::strerror(errno);
    ::close(fds[0]);
    return -1;
  }
  errFd = fds[0];
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// The child's lines, without the success message that each conversion
// prints (the summary counts them instead) and without our program prefix,
// since they are shown under the input's name.
std::vector<std::string> ChildLines(const std::string& text) {
  const std::string done = soundexport::DoneMessage().text;
  constexpr std::string_view kPrefix = "quavette: ";
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line == done) continue;
    if (line.starts_with(kPrefix)) line.erase(0, kPrefix.size());
    lines.push_back(std::move(line));
  }
  return lines;
}

// Prints what became of one input: nothing for a quiet success; a header
// naming the input and the child's lines under it otherwise.
void Report(const BatchItem& item, const std::string& text, bool converted, int status) {
  std::vector<std::string> lines = ChildLines(text);
  if (converted && lines.empty()) return;
  if (!converted && lines.empty()) {
    if (WIFSIGNALED(status)) {
      lines.push_back("the conversion ended on signal " + std::to_string(WTERMSIG(status)));
    } else if (WIFEXITED(status)) {
      lines.push_back("the conversion ended with status " + std::to_string(WEXITSTATUS(status)));
    }
  }
  Error(item.input + (converted ? ": converted, with a note:" : ": not converted:"));
  for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
}

}  // namespace

int DefaultJobs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int count = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp(count, 1, kMaxJobs);
}

std::optional<int> ReadJobs(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int jobs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > kMaxJobs) return std::nullopt;
  return jobs;
}

std::optional<std::vector<BatchItem>> PlanBatch(const std::vector<std::string>& inputs, const std::string& folder,
                                                std::string& clash) {
  std::vector<BatchItem> items;
  std::vector<FileKey> inputKeys, outputKeys;
  for (const std::string& input : inputs) {
    const std::string stem = soundexport::JustName(soundexport::DisplayNameFromPath(input));
    if (stem.empty()) {
      clash = input + ": " + std::string(kNoOutputName) + "; convert it alone with -o";
      return std::nullopt;
    }
    const std::string name = stem + ".prc";
    std::string output = folder.empty() ? name : (std::filesystem::path(folder) / name).string();
    inputKeys.push_back(KeyOf(input));
    outputKeys.push_back(KeyOf(output));
    items.push_back({input, std::move(output)});
  }
  // Compared as files, not as text: a link of either kind, a relative path or
  // a "./" would otherwise let two jobs write one file, or one write over a
  // file that another job is reading.
  std::map<FileKey, std::size_t> byOutput;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto [it, added] = byOutput.emplace(outputKeys[i], i);
    if (added) continue;
    const BatchItem& first = items[it->second];
    clash = first.output == items[i].output
                ? first.input + " and " + items[i].input + " would both become " + items[i].output
                : first.input + " would become " + first.output + " and " + items[i].input + " would become " +
                      items[i].output + ", which are one file";
    return std::nullopt;
  }
  for (std::size_t j = 0; j < items.size(); ++j) {
    const auto it = byOutput.find(inputKeys[j]);
    if (it == byOutput.end()) continue;
    const std::size_t i = it->second;
    clash = items[i].input + " would become " + items[i].output +
            (i == j ? ", which is that input itself" : ", which is the input " + items[j].input);
    return std::nullopt;
  }
  return items;
}

int RunBatch(const std::vector<BatchItem>& items, const BatchOptions& options) {
  int signalFds[2];
  if (::pipe2(signalFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    Error(std::string("cannot prepare for signals: ") + std::strerror(errno));
    return kExitFailure;
  }
  g_signalPipe = signalFds[1];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);

  const std::size_t jobs = static_cast<std::size_t>(std::max(options.jobs, 1));
  BatchProgress progress(items.size());
  JobCores cores(AllowedCores(), jobs);
  std::vector<Child> running;
  std::size_t next = 0, converted = 0, failed = 0;
  int signal = 0;
  const auto finish = [&](const BatchItem& item, const std::string& text, int status) {
    const bool ok = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ok ? ++converted : ++failed;
    if (signal != 0) return;  // the children only say that they were interrupted
    progress.Clear();
    Report(item, text, ok, status);
    progress.Draw(converted + failed);
  };

  progress.Draw(0);
  for (;;) {
    while (signal == 0 && next < items.size() && running.size() < jobs) {
      Child child{.pid = -1, .item = next, .core = cores.Take(), .errFd = -1, .text = {}};
      std::string why;
      child.pid = StartChild(items[next], options, child.core, child.errFd, why);
      ++next;
      if (child.pid < 0) {
        cores.Give(child.core);
        finish(items[child.item], "quavette: " + why + "\n", -1);
        continue;
      }
      running.push_back(std::move(child));
    }
    if (running.empty()) break;

    std::vector<pollfd> polled = {{signalFds[0], POLLIN, 0}};
    for (const Child& child : running) polled.push_back({child.errFd, POLLIN, 0});
    // With a few valid descriptors poll fails only when a signal comes, and
    // the signal pipe then says which.
    if (::poll(polled.data(), polled.size(), -1) < 0) continue;

    if ((polled[0].revents & POLLIN) != 0) {
      unsigned char byte = 0;
      while (::read(signalFds[0], &byte, 1) == 1) signal = byte;
      // Each child removes its own temporaries on the signal and exits.
      for (const Child& child : running) ::kill(child.pid, signal);
    }
    for (std::size_t i = running.size(); i-- > 0;) {
      if ((polled[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Child& child = running[i];
      char buffer[4096];
      const ssize_t n = ::read(child.errFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        const std::size_t room = kMaxChildText - std::min(kMaxChildText, child.text.size());
        child.text.append(buffer, std::min(static_cast<std::size_t>(n), room));
        continue;
      }
      // End of its standard error: the child has exited (or is about to).
      ::close(child.errFd);
      cores.Give(child.core);
      finish(items[child.item], child.text, WaitFor(child.pid));
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  ::close(signalFds[0]);
  ::close(signalFds[1]);

  progress.Clear();
  if (signal != 0) {
    Error("interrupted");
    return 128 + signal;
  }
  std::fprintf(stderr, "%zu converted, %zu failed\n", converted, failed);
  return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace cli
