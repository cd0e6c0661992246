#include <signal.h>

#include <cstdio>
#include <memory>

#include "args.h"
#include "command.h"
#include "filesafe/temp_file.h"
#include "filesafe/termination.h"
#include "level_options.h"
#include "media/media_services.h"
#include "media/preview.h"
#include "media/sdl_sound_channel.h"
#include "sound_failure.h"
#include "soundexport/save_pipeline.h"
#include "span_options.h"
#include "timetext/time_text.h"

namespace cli {

namespace {

// The conversion behind --as-saved: Ctrl-C stops it, and the level's note
// is printed as convert prints it.
class HearingUi final : public soundexport::SaveUi {
 public:
  HearingUi(std::string input, const filesafe::TerminationNotice& ctrlC) : input_(std::move(input)), ctrlC_(ctrlC) {}
  std::optional<soundexport::OutputChoice> AskOutputPath(const std::string&) override { return std::nullopt; }
  void ShowMessage(const soundexport::SaveMessage&) override {}
  bool StopRequested() override { return ctrlC_.Signal() != 0; }
  void Note(const std::string& text) override { Error("note: " + input_ + ": " + text); }

 private:
  std::string input_;
  const filesafe::TerminationNotice& ctrlC_;
};

}  // namespace

int RunPlay(std::span<const std::string> args) {
  std::string error;
  const auto parsed =
      ParseArgs(args, {"--as-saved", "--normalize"}, {"--start", "--end", "--loudness", "--gain"}, error);
  if (!parsed) return UsageError("play", error);
  if (parsed->positional.size() != 1) return UsageError("play", "play takes one INPUT");
  const std::string& path = parsed->positional[0];
  const std::optional<SpanOptions> spanOptions = ReadSpanOptions("play", *parsed);
  if (!spanOptions) return kExitUsage;
  const std::optional<soundexport::LevelRequest> level = ReadLevelOptions("play", *parsed);
  if (!level) return kExitUsage;
  const bool asSaved = parsed->Has("--as-saved");
  if (level->rule != soundexport::LevelRule::Keep && !asSaved)
    return UsageError("play", "--normalize, --loudness and --gain shape the sound as saved: add --as-saved");

  if (const auto started = media::StartMediaServices(); !started) {
    Error(started.error());
    return kExitFailure;
  }
  // Measured, and made as saved, from one opening of the file; plain play
  // opens it again by path.
  std::unique_ptr<media::Movie> movie;
  if (const media::MediaError opened = media::OpenSoundMovie(path, movie, -1, -1); !opened.ok()) {
    SoundFailure(path, opened);
    return kExitFailure;
  }
  const std::int32_t lengthMs = *media::GetSoundLengthMs(*movie);
  const std::optional<Span> span = FitSpan(*spanOptions, lengthMs, path);
  if (!span) return kExitFailure;
  const std::int32_t spanMs = span->endMs - span->startMs;  // both within [0, length]

  // Ctrl-C asks the loop to stop; what is queued then plays out and the
  // command ends normally.
  filesafe::TerminationNotice ctrlC({SIGINT});

  media::PlaybackHooks hooks;
  hooks.stopRequested = [&ctrlC] { return ctrlC.Signal() != 0; };
  // When no sound device opens, the reason is kept and the command fails
  // with it.
  std::string noDevice;
  hooks.openChannel = [&noDevice](std::int32_t rate, std::int32_t channels,
                                  media::SoundChannel::CallBack cb) -> std::unique_ptr<media::SoundChannel> {
    auto channel = media::OpenSdlSoundChannel(rate, channels, std::move(cb));
    if (channel) return std::move(*channel);
    noDevice = channel.error().empty() ? "cannot open the sound device" : channel.error();
    return nullptr;
  };
  std::optional<filesafe::TempFile> saved;
  if (asSaved) {
    // The span as the database will hold it (16-bit mono 11025 Hz, at the
    // level asked for), in a temporary file that lives as long as saved.
    HearingUi ui(path, ctrlC);
    auto made = soundexport::MakeAsSaved(*movie, span->startMs, spanMs, *level, ui);
    if (!made) {
      if (made.error().code == media::userCanceledErr) return kExitOk;
      SoundFailure(path, made.error());
      return kExitFailure;
    }
    saved = std::move(*made);
  }
  movie.reset();
  // As saved: the whole of the WAVE file made, through the descriptor that
  // holds it (it has no name).
  const media::MediaError played =
      saved ? media::PlaySoundFile("/proc/self/fd/" + std::to_string(saved->fd()), 0, -1, hooks)
            : media::PlaySoundFile(path, span->startMs, spanMs, hooks);
  if (!noDevice.empty()) {
    Error(path + ": " + noDevice);
    return kExitFailure;
  }
  if (!played.ok()) {
    SoundFailure(path, played);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace cli
