// media_convert IN OUT.wav: the whole sound of IN as 16-bit mono 11025 Hz WAVE,
// through the media layer exactly as the Save command uses it.
#include <cstdio>
#include <memory>

#include "media/media_services.h"
#include "media/sound_movie.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: media_convert IN OUT.wav\n");
    return 2;
  }
  if (const auto started = media::StartMediaServices(); !started) {
    std::fprintf(stderr, "media_convert: %s\n", started.error().c_str());
    return 1;
  }
  auto movie = media::OpenSoundFile(argv[1]);
  const media::MediaError err = movie ? media::ConvertMovieToFile(**movie, argv[2]) : movie.error();
  if (!err.ok()) {
    std::fprintf(stderr, "media_convert: %s (%d)\n", media::Describe(err).c_str(), err.code);
    return 1;
  }
  return 0;
}
