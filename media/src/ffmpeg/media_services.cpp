#include "media/media_services.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
}

namespace media {
namespace {

bool SameMajor(const char* name, unsigned runtime, unsigned built, std::string* why) {
  if (AV_VERSION_MAJOR(runtime) == built) return true;
  if (why != nullptr) {
    *why = std::string(name) + " " + std::to_string(AV_VERSION_MAJOR(runtime)) + " was found, but the program was built for " +
           name + " " + std::to_string(built);
  }
  return false;
}

}  // namespace

bool StartMediaServices(std::string* why) {
  if (!SameMajor("libavformat", avformat_version(), LIBAVFORMAT_VERSION_MAJOR, why) ||
      !SameMajor("libavcodec", avcodec_version(), LIBAVCODEC_VERSION_MAJOR, why) ||
      !SameMajor("libswresample", swresample_version(), LIBSWRESAMPLE_VERSION_MAJOR, why) ||
      !SameMajor("libavutil", avutil_version(), LIBAVUTIL_VERSION_MAJOR, why))
    return false;
  // Damaged files make the decoders talk; the program reports failures in
  // its own words, so FFmpeg's log stays quiet.
  av_log_set_level(AV_LOG_QUIET);
  return true;
}

}  // namespace media
