#include <csignal>
#include <cstdio>
#include <memory>

#include "args.h"
#include "command.h"
#include "media/media_services.h"
#include "media/preview.h"
#include "media/sdl_sound_channel.h"
#include "timetext/time_text.h"

namespace cli {

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

extern "C" void OnInterrupt(int) { g_stopRequested = 1; }

}  // namespace

int RunPlay(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {}, {"--start", "--end"}, error);
  if (!parsed) return UsageError("play", error);
  if (parsed->positional.size() != 1) return UsageError("play", "play takes one INPUT");
  const std::string& path = parsed->positional[0];

  std::string why;
  if (!media::StartMediaServices(&why)) {
    Error(why);
    return kExitFailure;
  }
  std::int32_t lengthMs = 0;
  std::string detail;
  const media::OSErr measured = media::GetSoundLengthMs(path, lengthMs, &detail);
  if (measured != media::noErr) {
    Error(path + ": " + std::string(media::ResultText(measured)) + (detail.empty() ? "" : ": " + detail));
    return kExitFailure;
  }
  std::int32_t startMs = 0;
  std::int32_t endMs = lengthMs;
  if (const auto start = parsed->Option("--start")) startMs = timetext::ParseTime(*start);
  if (const auto end = parsed->Option("--end")) endMs = timetext::ParseTime(*end);
  const auto spanMs = static_cast<std::int32_t>(static_cast<std::uint32_t>(endMs) - static_cast<std::uint32_t>(startMs));

  // Ctrl-C asks the loop to stop; what is queued then plays out and the
  // command ends normally.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  sigaction(SIGINT, &action, &previous);

  media::PlaybackHooks hooks;
  hooks.stopRequested = [] { return g_stopRequested != 0; };
  hooks.openChannel = [](std::int32_t rate, std::int32_t channels, media::SoundChannel::CallBack cb) {
    std::string reason;
    auto channel = media::OpenSdlSoundChannel(rate, channels, std::move(cb), &reason);
    if (!channel) Error(reason);
    return channel;
  };
  const media::OSErr played = media::PlaySoundFile(path, startMs, spanMs, hooks);
  sigaction(SIGINT, &previous, nullptr);
  if (played != media::noErr) {
    Error(path + ": " + std::string(media::ResultText(played)));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace cli
