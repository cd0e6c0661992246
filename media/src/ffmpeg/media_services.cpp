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

// Nothing when the major versions agree, else why they do not.
std::expected<void, std::string> SameMajor(const char* name, unsigned runtime, unsigned built) {
  if (AV_VERSION_MAJOR(runtime) == built) return {};
  return std::unexpected(std::string(name) + " " + std::to_string(AV_VERSION_MAJOR(runtime)) +
                         " was found, but the program was built for " + name + " " + std::to_string(built));
}

}  // namespace

std::expected<void, std::string> StartMediaServices() {
  for (const auto& same : {SameMajor("libavformat", avformat_version(), LIBAVFORMAT_VERSION_MAJOR),
                           SameMajor("libavcodec", avcodec_version(), LIBAVCODEC_VERSION_MAJOR),
                           SameMajor("libswresample", swresample_version(), LIBSWRESAMPLE_VERSION_MAJOR),
                           SameMajor("libavutil", avutil_version(), LIBAVUTIL_VERSION_MAJOR)}) {
    if (!same) return same;
  }
  // Damaged files make the decoders talk; the program reports failures in
  // its own words, so FFmpeg's log stays quiet.
  av_log_set_level(AV_LOG_QUIET);
  return {};
}

}  // namespace media
