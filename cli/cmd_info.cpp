#include <cstdio>
#include <memory>

#include "args.h"
#include "command.h"
#include "media/media_services.h"
#include "media/sound_movie.h"
#include "soundexport/names.h"
#include "timetext/time_text.h"

namespace cli {

int RunInfo(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {}, {}, error);
  if (!parsed) return UsageError("info", error);
  if (parsed->positional.size() != 1) return UsageError("info", "info takes one INPUT");
  const std::string& path = parsed->positional[0];

  std::string why;
  if (!media::StartMediaServices(&why)) {
    Error(why);
    return kExitFailure;
  }
  std::unique_ptr<media::Movie> movie;
  std::string detail;
  const media::OSErr err = media::OpenSoundMovie(path, movie, -1, -1, &detail);
  if (err != media::noErr) {
    Error(path + ": " + std::string(media::ResultText(err)) + (detail.empty() ? "" : ": " + detail));
    return kExitFailure;
  }
  const media::SoundMedia& sound = *movie->GetSoundMedia();
  const std::int32_t lengthMs = media::MediaLengthMs(sound.duration, sound.timeScale);
  std::printf("name: %s\n", soundexport::DisplayNameFromPath(path).c_str());
  std::printf("length: %s (%d ms)\n", timetext::FormatTime(lengthMs).c_str(), lengthMs);
  std::printf("track: %s\n", sound.music ? "music" : "sound");
  std::printf("codec: %s\n", sound.codec.c_str());
  std::printf("rate: %d\n", sound.timeScale);
  std::printf("channels: %d\n", sound.channels);
  std::printf("frames: %lld\n", static_cast<long long>(sound.duration));
  return kExitOk;
}

}  // namespace cli
