#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "args.h"
#include "batch.h"
#include "cmd_convert.h"
#include "command.h"
#include "level_options.h"
#include "media/media_services.h"
#include "soundexport/names.h"
#include "soundexport/save_messages.h"
#include "soundexport/save_pipeline.h"
#include "sound_failure.h"
#include "span_options.h"
#include "write_policy.h"

namespace cli {

namespace {

// Answers the pipeline's questions from the command line: the output path
// comes from -o (or the input's name, in the -d folder), the level's note goes
// to the conversion's output, and the progress shows once a conversion takes
// over a second.
class CommandLineSaveUi final : public soundexport::SaveUi {
 public:
  CommandLineSaveUi(const ConvertJob& job, ConversionOutput& out) : job_(job), out_(out) {}

  std::optional<soundexport::OutputChoice> AskOutputPath(const std::string&) override {
    const std::string name = soundexport::DefaultOutputName(soundexport::DisplayNameFromPath(job_.input));
    const std::string path =
        job_.output.value_or(job_.folder.empty() ? name : (std::filesystem::path(job_.folder) / name).string());
    if (const auto refused = OutputProblem(path, filesafe::OutputRules::ReadingFiles(
                                                      job_.force, {&job_.input, 1}, "the sound file being converted"))) {
      out_.Error(*refused);
      return std::nullopt;
    }
    return soundexport::OutputChoice{path, job_.force};
  }

  void Note(const std::string& text) override { out_.Error("note: " + job_.input + ": " + text); }

  void Progress(double fraction) override {
    if (std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
    out_.Progress(fraction);
  }

 private:
  const ConvertJob& job_;
  ConversionOutput& out_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The line under the message that says what went wrong, about the file it
// concerns; empty where there is nothing to add.
std::string FailureDetail(const soundexport::SaveFailure& failure, const std::string& input) {
  using soundexport::SaveOutcome;
  switch (failure.outcome) {
    case SaveOutcome::SpanRefused:
      if (failure.spanFault == media::SpanFault::None)
        return input + ": " + soundexport::NoSampleReason(failure.frames, failure.rate);
      return input + ": " + soundexport::SpanProblemText(failure.startMs, failure.endMs, failure.lengthMs).value_or("");
    case SaveOutcome::SoundChanged:
    case SaveOutcome::StillImage:
    case SaveOutcome::EmptyExport:
      return input + ": " + failure.detail;
    case SaveOutcome::NotAMovie:
      return SoundFailureText(input, failure.media);
    case SaveOutcome::OutputRefused:
      return failure.output + ": " + failure.detail;
    case SaveOutcome::ConversionFailed:
      return failure.detail.empty() ? SoundFailureText(input, failure.media) : failure.detail;
    case SaveOutcome::NoTempFile:
    case SaveOutcome::WriteFailed:
      return failure.detail;
    // The stop is said by whoever stopped it; no output chosen, by the
    // question that found none.
    case SaveOutcome::Stopped:
    case SaveOutcome::Cancelled:
    case SaveOutcome::NoFile:
    case SaveOutcome::TooLong:
    case SaveOutcome::Done:
      break;
  }
  return {};
}

// Says how the save ended: its message, then what went wrong as an error.
void ReportSave(const soundexport::SaveResult& result, const std::string& input, ConversionOutput& out) {
  if (const std::optional<std::string> message = soundexport::SaveMessageText(result))
    out.Say(LineKind::Message, *message);
  if (result) return;
  if (const std::string detail = FailureDetail(result.error(), input); !detail.empty()) out.Error(detail);
}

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
                                 "--loudness", "--gain", "--fade-in", "--fade-out"},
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
    return RunBatch(*items, {.jobs = jobs, .force = parsed->Has("--force"), .span = *spanOptions, .level = *level});
  }

  TerminalOutput out;
  return ConvertFile({.input = parsed->positional[0],
                      .output = output,
                      .folder = folder.value_or(""),
                      .span = *spanOptions,
                      .level = *level,
                      .force = parsed->Has("--force")},
                     out);
}

int ConvertFile(const ConvertJob& job, ConversionOutput& out) {
  if (const auto started = media::StartMediaServices(); !started) {
    out.Error(started.error());
    return kExitFailure;
  }

  // Like loading the file in the dialog: the file is identified, opened and
  // measured once, the span starts as the whole sound, and the file must
  // still be this one when the span is saved. A file that cannot be measured
  // goes on to the save, which says why.
  soundexport::SaveRequest request;
  request.sound = soundexport::LoadedSound::Load(job.input);
  request.fileName = soundexport::DisplayNameFromPath(job.input);
  request.level = job.level;
  // With neither time given, the whole sound is converted to its last sample.
  request.wholeSound = !job.span.startMs && !job.span.endMs;
  if (const auto& facts = request.sound->Facts()) {
    const std::optional<Span> span =
        FitSpan(job.span, facts->lengthMs, job.input, [&out](const std::string& text) { out.Error(text); });
    if (!span) return kExitFailure;
    request.startMs = span->startMs;
    request.endMs = span->endMs;
  }

  CommandLineSaveUi ui(job, out);
  const soundexport::SaveResult saved = soundexport::OnSavePrc(request, ui);
  ReportSave(saved, job.input, out);
  return saved ? kExitOk : kExitFailure;
}

}  // namespace cli
