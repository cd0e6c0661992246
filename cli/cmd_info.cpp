/*
 * Prints the facts of one sound file, as text lines or as a single JSON object. The media services
 * are started first, then the file is opened as a movie, and both forms draw on the same sound
 * media, length and route. The JSON form returns early and also tells how the length was counted,
 * which the text form leaves out.
 */
#include <cstdio>
#include <memory>

#include "args.h"
#include "byteio/escape_controls.h"
#include "command.h"
#include "media/media_services.h"
#include "json_text.h"
#include "media/sound_movie.h"
#include "media/sound_source.h"
#include "sound_failure.h"
#include "soundexport/names.h"
#include "timetext/time_text.h"

namespace cli {

namespace {

// The route as info names it: a classic Mac sound is a sound like any other.
const char* RouteName(media::MovieRoute route) {
  switch (route) {
    case media::MovieRoute::Music: return "music";
    case media::MovieRoute::Database: return "database";
    case media::MovieRoute::Sound:
    case media::MovieRoute::MacSound:
    case media::MovieRoute::StillImage: break;
  }
  // Reached by the three routes that break above, and by a value that no case lists.
  return "sound";
}

}  // namespace

int RunInfo(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {"--json"}, {}, error);
  if (!parsed) return UsageError("info", error);
  if (parsed->positional.size() != 1) return UsageError("info", "info takes one INPUT");
  const std::string& path = parsed->positional[0];

  if (const auto started = media::StartMediaServices(); !started) {
    Error(started.error());
    return kExitFailure;
  }
  const media::MediaResult<std::unique_ptr<media::Movie>> opened = media::OpenSoundFile(path);
  if (!opened) {
    SoundFailure(path, opened.error());
    return kExitFailure;
  }
  // The movie stays owned by opened until the function returns; sound and source are used only
  // within that time.
  const std::unique_ptr<media::Movie>& movie = *opened;
  const media::SoundMedia& sound = *movie->GetSoundMedia();
  // Duration counts frames and the time scale is frames per second: 22050 frames at 11025 make
  // 2000 ms.
  const std::int64_t lengthMs = media::MediaLengthMsWide(sound.duration, sound.timeScale);
  const char* route = RouteName(movie->Route());
  if (parsed->Has("--json")) {
    Json facts = {{"name", soundexport::DisplayNameFromPath(path)},
                  {"route", route},
                  {"codec", sound.codec},
                  {"rate", sound.timeScale},
                  {"channels", sound.channels},
                  {"frames", sound.duration},
                  {"length_ms", lengthMs},
                  {"length", timetext::FormatLength(lengthMs)}};
    // This key and the two below are left out when there is nothing to tell, so a reader of the
    // JSON must accept their absence.
    if (sound.storedName) facts["stored_name"] = *sound.storedName;
    if (const media::SoundSource* source = movie->GetSoundSource()) {
      const media::LengthMethod counted = source->HowCounted();
      if (!counted.way.empty()) facts["counted_by"] = counted.way;
      if (!counted.fallback.empty()) facts["fallback"] = counted.fallback;
    }
    std::printf("%s\n", JsonLine(facts).c_str());
    return kExitOk;
  }
  // The names and the codec's name come from the file: shown with their
  // control bytes escaped, as the JSON above escapes them its own way.
  using byteio::EscapeControls;
  std::printf("name: %s\n", EscapeControls(soundexport::DisplayNameFromPath(path)).c_str());
  // The casts here and at the frames line match %lld, as std::int64_t is plain long on some
  // platforms.
  std::printf("length: %s (%lld ms)\n", timetext::FormatLength(lengthMs).c_str(), static_cast<long long>(lengthMs));
  std::printf("track: %s\n", route);
  if (sound.storedName) std::printf("stored name: %s\n", EscapeControls(*sound.storedName).c_str());
  std::printf("codec: %s\n", EscapeControls(sound.codec).c_str());
  // An exact rate of 0 or below counts as not known. One that differs from the whole-number time
  // scale is shown with two decimals: 22254.55 against 22254 prints 22254.55, while 11025.0
  // against 11025 prints 11025. The JSON's rate is the time scale in either case.
  if (sound.exactRate > 0 && sound.exactRate != static_cast<double>(sound.timeScale))
    std::printf("rate: %.2f\n", sound.exactRate);
  else
    std::printf("rate: %d\n", sound.timeScale);
  std::printf("channels: %d\n", sound.channels);
  std::printf("frames: %lld\n", static_cast<long long>(sound.duration));
  return kExitOk;
}

}  // namespace cli
