#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "args.h"
#include "batch.h"
#include "command.h"
#include "interrupt.h"
#include "level_options.h"
#include "media/media_services.h"
#include "media/sound_movie.h"
#include "soundexport/file_checks.h"
#include "soundexport/names.h"
#include "soundexport/save_pipeline.h"
#include "sound_failure.h"
#include "span_options.h"

namespace cli {

namespace {

// Answers the pipeline's questions from the command line: the output path
// comes from -o (or the input's name, in the -d folder), messages go to
// standard error, and a progress bar shows on a terminal once a conversion
// takes over a second.
class CommandLineSaveUi final : public soundexport::SaveUi {
 public:
  CommandLineSaveUi(std::string input, std::optional<std::string> output, std::string folder, bool force)
      : input_(std::move(input)), output_(std::move(output)), folder_(std::move(folder)), force_(force),
        showProgress_(::isatty(STDERR_FILENO) == 1) {}

  ~CommandLineSaveUi() override { EndProgress(); }

  std::optional<soundexport::OutputChoice> AskOutputPath(const std::string& defaultName) override {
    const std::string name = defaultName + ".prc";
    const std::string path =
        output_.value_or(folder_.empty() ? name : (std::filesystem::path(folder_) / name).string());
    if (const auto reason = soundexport::CheckOutputPath(input_, path, force_)) {
      Error(path + ": " + *reason + (*reason == soundexport::kAlreadyExists ? "; use --force to replace it" : ""));
      return std::nullopt;
    }
    return soundexport::OutputChoice{path, force_};
  }

  void ShowMessage(const soundexport::SaveMessage& message) override {
    EndProgress();
    std::fprintf(stderr, "%s\n", message.text.c_str());
    if (!detail_.empty()) Error(detail_);
    detail_.clear();
  }

  void Explain(soundexport::SaveOutcome outcome, const std::string& detail) override {
    using soundexport::SaveOutcome;
    switch (outcome) {
      case SaveOutcome::StillImage:
      case SaveOutcome::EmptyExport:
        EndProgress();
        Error(input_ + ": " + detail);
        break;
      case SaveOutcome::SoundChanged:
      case SaveOutcome::SpanRefused:
        detail_ = input_ + ": " + detail;
        break;
      case SaveOutcome::OutputRefused:
        detail_ = detail;
        break;
      default:
        detail_ = detail;  // printed under the message that follows
        break;
    }
  }

  // The input did not open, or its sound did not convert: the media layer's
  // code and reason, about the input.
  void ExplainMedia(soundexport::SaveOutcome outcome, const media::MediaError& error) override {
    if (outcome == soundexport::SaveOutcome::ConversionFailed) {
      detail_ = SoundFailureText(input_, error);  // printed under the message that follows
      return;
    }
    EndProgress();
    SoundFailure(input_, error);
  }

  void Note(const std::string& text) override {
    EndProgress();
    Error("note: " + input_ + ": " + text);
  }

  void Progress(double fraction) override {
    if (!showProgress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    const int width = 40;
    const int filled = static_cast<int>(fraction * width + 0.5);
    std::fprintf(stderr, "\r[%-*.*s] %3d%%", width, filled < 0 ? 0 : (filled > width ? width : filled),
                 "========================================", static_cast<int>(fraction * 100 + 0.5));
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  void EndProgress() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
  }

  std::string input_;
  std::optional<std::string> output_;
  std::string folder_;  // where the default output goes; empty: the current folder
  bool force_;
  bool showProgress_;
  bool drawn_ = false;
  std::string detail_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The value of an option given by its short or its long name.
std::optional<std::string> Either(const ParsedArgs& parsed, const std::string& shortName, const std::string& longName) {
  return parsed.Option(shortName) ? parsed.Option(shortName) : parsed.Option(longName);
}

// Why folder cannot take the outputs; nullopt when it is a folder.
std::optional<std::string> CheckFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::string(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return std::string("is not a folder");
  return std::nullopt;
}

}  // namespace

int RunConvert(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {"--force", "--normalize"},
                                {"-o", "--output", "--start", "--end", "-d", "--folder", "-j", "--jobs",
                                 "--loudness", "--gain"},
                                error);
  if (!parsed) return UsageError("convert", error);
  if (parsed->positional.empty()) return UsageError("convert", "convert takes at least one INPUT");
  std::optional<std::string> output = Either(*parsed, "-o", "--output");
  const std::optional<std::string> folder = Either(*parsed, "-d", "--folder");
  if (output && parsed->positional.size() > 1) {
    return UsageError("convert", "-o names the output of one INPUT; for several, give a folder with -d");
  }
  if (output && folder) return UsageError("convert", "-o and -d cannot be given together");
  int jobs = DefaultJobs();
  if (const std::optional<std::string> text = Either(*parsed, "-j", "--jobs")) {
    const std::optional<int> asked = ReadJobs(*text);
    if (!asked) {
      return UsageError("convert", "-j '" + *text + "' is not a number of jobs: write a whole number from 1 to " +
                                       std::to_string(kMaxJobs));
    }
    jobs = *asked;
  }
  const std::optional<SpanOptions> spanOptions = ReadSpanOptions("convert", *parsed);
  if (!spanOptions) return kExitUsage;
  const std::optional<soundexport::LevelRequest> level = ReadLevelOptions("convert", *parsed);
  if (!level) return kExitUsage;

  if (!output && parsed->positional.size() == 1 &&
      soundexport::JustName(soundexport::DisplayNameFromPath(parsed->positional[0])).empty()) {
    return UsageError("convert", parsed->positional[0] + ": " + std::string(kNoOutputName) + "; give one with -o");
  }
  if (folder) {
    if (const auto why = CheckFolder(*folder)) {
      Error(*folder + ": " + *why);
      return kExitFailure;
    }
  }

  if (parsed->positional.size() > 1) {
    std::string clash;
    const auto items = PlanBatch(parsed->positional, folder.value_or(""), clash);
    if (!items) return UsageError("convert", clash + "; nothing was converted");
    std::vector<std::string> levelArgs;
    if (parsed->Has("--normalize")) levelArgs.emplace_back("--normalize");
    for (const char* name : {"--loudness", "--gain"}) {
      if (const auto value = parsed->Option(name)) levelArgs.insert(levelArgs.end(), {name, *value});
    }
    return RunBatch(*items, {.jobs = jobs,
                             .force = parsed->Has("--force"),
                             .start = parsed->Option("--start"),
                             .end = parsed->Option("--end"),
                             .level = std::move(levelArgs)});
  }

  if (const auto started = media::StartMediaServices(); !started) {
    Error(started.error());
    return kExitFailure;
  }

  PrepareForWriting();
  soundexport::SaveRequest request;
  request.fileLoaded = true;
  request.path = parsed->positional[0];
  request.fileName = soundexport::DisplayNameFromPath(request.path);
  request.level = *level;

  // Like loading the file in the dialog: the span starts as the whole sound,
  // and the file must still be this one when the span is saved.
  request.identity = soundexport::IdentifyFile(request.path);
  // The file is opened once: measured here, then cut and exported from the
  // same opening by the pipeline (which reports a file that did not open).
  media::MediaResult<std::unique_ptr<media::Movie>> opened = media::OpenMovieFile(request.path);
  const media::MediaResult<std::int32_t> measured =
      opened ? media::GetSoundLengthMs(**opened) : std::unexpected(opened.error());
  if (opened) {
    request.opened = std::shared_ptr<media::Movie>(std::move(*opened));
  } else {
    request.opened = std::unexpected(std::move(opened.error()));
  }
  const std::int32_t lengthMs = measured.value_or(0);
  request.startMs = 0;
  request.endMs = lengthMs;
  if (lengthMs != 0) request.lengthMs = lengthMs;
  // A file that cannot be measured goes on to the pipeline, which says why.
  // With neither time given, the whole sound is converted to its last sample.
  request.wholeSound = !spanOptions->startMs && !spanOptions->endMs;
  if (measured) {
    const std::optional<Span> span = FitSpan(*spanOptions, lengthMs, request.path);
    if (!span) return kExitFailure;
    request.startMs = span->startMs;
    request.endMs = span->endMs;
  }

  CommandLineSaveUi ui(request.path, output, folder.value_or(""), parsed->Has("--force"));
  const soundexport::SaveOutcome outcome = soundexport::OnSavePrc(request, ui);
  return outcome == soundexport::SaveOutcome::Done ? kExitOk : kExitFailure;
}

}  // namespace cli
