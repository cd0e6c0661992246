// What a Movie holds: the sound source of its sound track and the selection.
#pragma once

#include <memory>
#include <string>

#include "media/sound_movie.h"
#include "media/sound_source.h"

namespace media {

struct Movie::Private {
  bool hasSoundTrack = false;            // the file has a sound or music track
  MovieRoute route = MovieRoute::Sound;  // how the file was opened
  std::unique_ptr<SoundSource> source;   // null when that stream cannot be decoded
  SoundMedia media;                      // valid when source is set
  std::string trackWhy;                  // why the track has no media, when known
  std::int64_t selectionStart = 0;       // in source frames
  std::int64_t selectionFrames = 0;
};

}  // namespace media
