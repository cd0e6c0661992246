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
#include "soundexport/loaded_sound.h"
#include "soundexport/save_pipeline.h"
#include "span_options.h"
#include "timetext/time_text.h"

namespace cli {

namespace {

// The conversion behind --as-saved: a signal stops it, and the level's note
// is printed as convert prints it.
class HearingUi final : public soundexport::SaveUi {
 public:
  HearingUi(std::string input, const filesafe::TerminationNotice& signals)
      : input_(std::move(input)), signals_(signals) {}
  std::optional<soundexport::OutputChoice> AskOutputPath(const std::string&) override { return std::nullopt; }
  bool StopRequested() override { return signals_.Signal() != 0; }
  void Note(const std::string& text) override { Error("note: " + input_ + ": " + text); }

 private:
  std::string input_;
  const filesafe::TerminationNotice& signals_;
};

// How a command that a signal stopped ends, as the termination handler ends
// one (PrepareForWriting).
int Interrupted(int sig) {
  Error("interrupted");
  return 128 + sig;
}

// Why the sound made as saved, in its temporary, cannot be played.
std::string TemporaryReadFault(const filesafe::TempFile& temp, const media::MediaError& error) {
  return "cannot read the temporary WAVE file in " + temp.folder() + ": " + media::Describe(error);
}

}  // namespace

int RunPlay(std::span<const std::string> args) {
  std::string error;
  const auto parsed =
      ParseArgs(args, {"--as-saved", "--normalize"},
                {"--start", "--end", "--loudness", "--gain", "--fade-in", "--fade-out"}, error);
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
  if ((parsed->Option("--fade-in") || parsed->Option("--fade-out")) && !asSaved)
    return UsageError("play", "--fade-in and --fade-out shape the sound as saved: add --as-saved");

  if (const auto started = media::StartMediaServices(); !started) {
    Error(started.error());
    return kExitFailure;
  }
  // Measured, and made as saved, from one opening of the file; plain play
  // opens it again by path.
  std::shared_ptr<soundexport::LoadedSound> sound = soundexport::LoadedSound::Load(path);
  if (!sound->Facts()) {
    SoundFailure(path, sound->Facts().error());
    return kExitFailure;
  }
  const std::optional<Span> span = FitSpan(*spanOptions, sound->Facts()->lengthMs, path);
  if (!span) return kExitFailure;
  const std::int32_t spanMs = span->endMs - span->startMs;  // both within [0, length]

  // From here on Ctrl-C, SIGTERM and SIGHUP stop the conversion or the
  // playing at its next block (what is queued then plays out), and the
  // command ends as an interrupted command ends: nothing of the temporary is
  // left, "interrupted" is said and the exit status is 128 + the signal's
  // number. Before, the handling that the command table put in place for
  // play ends it at once, the same way.
  const filesafe::TerminationNotice signals;

  media::PlaybackHooks hooks;
  hooks.stopRequested = [&signals] { return signals.Signal() != 0; };
  // When no sound device opens, the reason is kept and the command fails
  // with it.
  std::string noDevice;
  hooks.openChannel = [&noDevice](std::int32_t rate, std::int32_t channels,
                                  media::SoundChannel::CallBack cb) -> std::unique_ptr<media::SoundChannel> {
    auto channel = media::OpenSdlSoundChannel(rate, channels, std::move(cb));
    if (channel) return std::move(*channel);
    noDevice = channel.error().Text();
    return nullptr;
  };
  if (!asSaved) {
    sound.reset();
    const media::MediaError played = media::PlaySoundFile(path, span->startMs, spanMs, hooks);
    if (const int sig = signals.Signal(); sig != 0) return Interrupted(sig);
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

  // The span as the database will hold it (16-bit mono 11025 Hz, at the
  // level and with the fades asked for), in a temporary file that lives as long as saved. A
  // fault of the temporary is its own, not the input's.
  HearingUi ui(path, signals);
  soundexport::AsSavedResult saved = soundexport::MakeAsSaved(*sound, span->startMs, spanMs, *level, ui);
  sound.reset();
  if (const int sig = signals.Signal(); sig != 0) return Interrupted(sig);
  if (!saved) {
    if (!saved.error().temporary.empty()) {
      Error(saved.error().temporary);
    } else {
      SoundFailure(path, saved.error().sound);
    }
    return kExitFailure;
  }
  // Played through the descriptor that holds it, never opened again by a
  // name: it has none, and where the file system keeps a hidden one, that
  // name may not open.
  media::MediaError played;
  if (auto heard = media::OpenMovieDescriptor(saved->fd()); heard) {
    played = media::PlayMovieSelection(**heard, hooks);
  } else {
    played = std::move(heard.error());
  }
  if (const int sig = signals.Signal(); sig != 0) return Interrupted(sig);
  if (!noDevice.empty()) {
    Error(path + ": " + noDevice);
    return kExitFailure;
  }
  if (!played.ok()) {
    Error(TemporaryReadFault(*saved, played));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace cli
