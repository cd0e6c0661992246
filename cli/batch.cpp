#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <map>
#include <system_error>

#include "byteio/escape_controls.h"
#include "cmd_convert.h"
#include "command.h"
#include "conversion_output.h"
#include "filesafe/resumed_io.h"
#include "filesafe/termination.h"
#include "filesafe/unique_fd.h"
#include "interrupt.h"
#include "job_cores.h"
#include "job_result.h"
#include "media/wave_export.h"
#include "progress_bar.h"
#include "same_file.h"
#include "soundexport/names.h"

namespace cli {

namespace {

// What a child sends on each of its pipes is kept up to this size: enough
// for any result and message of ours, and a bound on what a runaway child
// can make this process hold.
constexpr std::size_t kMaxChildBytes = 64 * 1024;

struct Child {
  pid_t pid = -1;
  std::size_t item = 0;
  int core = -1;      // the core it started on, -1 if the system chose
  unsigned threads = 1;  // the threads its conversion decodes and writes on
  filesafe::UniqueFd resultFd;  // read end of the pipe of its result; closed once read to its end
  filesafe::UniqueFd errFd;     // read end of its standard error; closed once read to its end
  std::vector<std::uint8_t> result;
  std::string text;  // what it wrote on its standard error
};

// Appends to to what fits of bytes under kMaxChildBytes.
template <typename Bytes>
void Keep(Bytes& to, const char* bytes, std::size_t size) {
  const std::size_t room = kMaxChildBytes - std::min(kMaxChildBytes, to.size());
  to.insert(to.end(), bytes, bytes + std::min(size, room));
}

// Sends bytes whole; a reader that has gone away gets nothing.
void WriteAll(int fd, std::vector<std::uint8_t> bytes) {
  iovec part{bytes.data(), bytes.size()};
  [[maybe_unused]] const auto sent = filesafe::WriteFully(fd, {&part, 1});
}

// In the child: converts the job, sends what it said on resultFd and exits
// with its status. The child starts as a shell would start a program:
// standard input empty, the signals' default actions and none blocked (the
// conversion installs its own handler before it writes), no descriptor but
// the standard three and its result's.
[[noreturn]] void RunChild(const ConvertJob& job, unsigned threads, int resultFd, int errFd) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  constexpr int kResultFd = 3;
  const int nothing = ::open("/dev/null", O_RDONLY);
  if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(errFd, STDERR_FILENO) < 0 ||
      ::dup2(resultFd, kResultFd) < 0) {
    // Sent as the job's result, which the batch shows under the input's
    // name (when descriptors have run out, say).
    WriteAll(resultFd, EncodeJobResult({{LineKind::Error, std::string("cannot start the conversion: ") +
                                                              std::strerror(errno)}}));
    ::_exit(kExitFailure);
  }
  ::close_range(kResultFd + 1, ~0U, 0);
  // The job writes files: it ends on a signal as a single convert does.
  PrepareForWriting();
  // The job runs on the cores that the other jobs leave it, so that jobs
  // side by side do not fight over the same cores, and a job alone converts
  // as fast as a single convert does.
  media::SetExportThreads(threads);
  CollectedOutput out;
  const int status = ConvertFile(job, out);
  WriteAll(kResultFd, EncodeJobResult(out.Lines()));
  std::fflush(nullptr);
  ::_exit(status);
}

struct Pipe {
  filesafe::UniqueFd read, write;
};

std::expected<Pipe, int> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{filesafe::UniqueFd(fds[0]), filesafe::UniqueFd(fds[1])};
}

// Starts a child process that converts one item, with its result and its
// standard error on pipes, and returns its pid; -1 with why set when it
// cannot start.
//
// The child is a fork of this process that calls the single-file conversion
// and exits with its status, so every file still has a process of its own (a
// file that crashes its decoder takes only itself down) without each child
// loading and relocating the sound libraries again, which costs as much as
// converting a one-minute file and does not scale across processors.
pid_t StartChild(const BatchItem& item, const BatchOptions& options, Child& child, std::string& why) {
  // Made before the fork: the child only runs.
  const ConvertJob job{.input = item.input,
                       .output = item.output,
                       .folder = {},
                       .span = options.span,
                       .level = options.level,
                       .force = options.force};
  auto result = MakePipe();
  auto err = result ? MakePipe() : std::unexpected(result.error());
  if (!err) {
    why = std::string("cannot start the conversion: ") + std::strerror(err.error());
    return -1;
  }
  std::fflush(nullptr);  // nothing buffered may be written twice
  CorePin pin(child.core);
  const pid_t pid = ::fork();
  if (pid == 0) {
    pin.Release();
    RunChild(job, child.threads, result->write.Get(), err->write.Get());
  }
  const int forkError = errno;
  pin.Release();
  if (pid < 0) {
    why = std::string("cannot start the conversion: ") + std::strerror(forkError);
    return -1;
  }
  child.resultFd = std::move(result->read);
  child.errFd = std::move(err->read);
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Adds the lines of text to lines, leaving out empty ones, each with its
// control bytes escaped.
void AddLines(std::vector<std::string>& lines, const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    if (end > pos) lines.push_back(byteio::EscapeControls(std::string_view(text).substr(pos, end - pos)));
    pos = end + 1;
  }
}

// Prints what became of one input: nothing for a quiet success; a header
// naming the input and what its job said under it otherwise.
void Report(const BatchItem& item, const std::vector<OutputLine>& said, const std::string& stray, bool converted,
            int status) {
  std::vector<std::string> lines;
  for (const OutputLine& line : said) {
    // A conversion that succeeds ends on the save's message of success,
    // which the summary counts instead.
    if (converted && line.kind == LineKind::Message) continue;
    // Each is one line, escaped whole: a line break in it is part of a
    // file name that it echoes.
    if (!line.text.empty()) lines.push_back(byteio::EscapeControls(line.text));
  }
  // Anything else the job wrote (the report of a crash, or of a signal that
  // was sent to it alone), without the program's name, since it is shown
  // under the input's name.
  std::vector<std::string> strayLines;
  AddLines(strayLines, stray);
  constexpr std::string_view kPrefix = "quavette: ";
  for (std::string& line : strayLines) {
    if (line.starts_with(kPrefix)) line.erase(0, kPrefix.size());
    lines.push_back(std::move(line));
  }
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

unsigned JobThreads(std::size_t cores, std::size_t jobs, std::size_t left) {
  const std::size_t sharing = std::max<std::size_t>(std::min(jobs, left), 1);
  return static_cast<unsigned>(std::max<std::size_t>(cores / sharing, 1));
}

int DefaultJobs() {
  return static_cast<int>(std::clamp(AllowedCores().size(), std::size_t{1}, static_cast<std::size_t>(kMaxJobs)));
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
    const std::string displayName = soundexport::DisplayNameFromPath(input);
    if (soundexport::JustName(displayName).empty()) {
      clash = input + ": " + std::string(kNoOutputName) + "; convert it alone with -o";
      return std::nullopt;
    }
    const std::string name = soundexport::DefaultOutputName(displayName);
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
  // A signal stops the batch: its children are told, and each removes its
  // own temporaries and exits.
  const filesafe::TerminationNotice notice;
  if (notice.WakeFd() < 0) {
    Error(std::string("cannot prepare for signals: ") + std::strerror(notice.PipeError()));
    return kExitFailure;
  }

  const std::size_t jobs = static_cast<std::size_t>(std::max(options.jobs, 1));
  ProgressBar progress;
  JobCores cores(AllowedCores(), jobs);
  std::vector<Child> running;
  std::size_t next = 0, converted = 0, failed = 0;
  int signal = 0;
  const auto finish = [&](const BatchItem& item, const std::vector<OutputLine>& said, const std::string& stray,
                          int status) {
    const bool ok = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ok ? ++converted : ++failed;
    if (signal != 0) return;  // the children only say that they were interrupted
    progress.Clear();
    Report(item, said, stray, ok, status);
    progress.ShowCount(converted + failed, items.size());
  };

  progress.ShowCount(0, items.size());
  for (;;) {
    while (signal == 0 && next < items.size() && running.size() < jobs) {
      Child child;
      child.item = next;
      child.core = cores.Take();
      child.threads = JobThreads(AllowedCores().size(), jobs, items.size() - next);
      std::string why;
      child.pid = StartChild(items[next], options, child, why);
      ++next;
      if (child.pid < 0) {
        cores.Give(child.core);
        finish(items[child.item], {{LineKind::Error, why}}, {}, -1);
        continue;
      }
      running.push_back(std::move(child));
    }
    if (running.empty()) break;

    // Each child has two entries: its result, then its standard error; a
    // pipe read to its end is -1, which poll passes over.
    std::vector<pollfd> polled = {{notice.WakeFd(), POLLIN, 0}};
    for (const Child& child : running) {
      polled.push_back({child.resultFd.Get(), POLLIN, 0});
      polled.push_back({child.errFd.Get(), POLLIN, 0});
    }
    // With a few valid descriptors poll fails only when a signal comes, and
    // the signal pipe then says which.
    if (::poll(polled.data(), polled.size(), -1) < 0) continue;

    if ((polled[0].revents & POLLIN) != 0) {
      notice.Drain();
      signal = notice.Signal();
      // Each child removes its own temporaries on the signal and exits.
      for (const Child& child : running) ::kill(child.pid, signal);
    }
    for (std::size_t i = running.size(); i-- > 0;) {
      Child& child = running[i];
      for (const bool isResult : {true, false}) {
        if ((polled[1 + 2 * i + (isResult ? 0 : 1)].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        filesafe::UniqueFd& fd = isResult ? child.resultFd : child.errFd;
        char buffer[4096];
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
          const auto size = static_cast<std::size_t>(n);
          isResult ? Keep(child.result, buffer, size) : Keep(child.text, buffer, size);
          continue;
        }
        fd.Close();
      }
      if (child.resultFd.Valid() || child.errFd.Valid()) continue;
      // Both pipes read to their end: the child has exited (or is about to).
      cores.Give(child.core);
      // A child that ended before its result was whole (it crashed, or took
      // a signal) has only its standard error to show.
      const std::vector<OutputLine> said = DecodeJobResult(child.result).value_or(std::vector<OutputLine>{});
      finish(items[child.item], said, child.text, WaitFor(child.pid));
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  progress.Clear();
  if (signal != 0) {
    Error("interrupted");
    return 128 + signal;
  }
  std::fprintf(stderr, "%zu converted, %zu failed\n", converted, failed);
  return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace cli
