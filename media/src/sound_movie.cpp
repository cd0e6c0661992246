/*
 * Opens a sound file as a Movie, keeps a selection of its frames and exports that selection as a
 * wave file. OpenMovieFile selects the whole sound, CopyMovieSelection replaces that selection,
 * and ExpectedWaveBytes and ConvertMovieToFile work from it. A Movie can exist without a decoded
 * source, so the source or its media is checked before use.
 */
#include "media/sound_movie.h"

#include "media/sound_source.h"
#include "media/wave_export.h"
#include "movie_private.h"
#include "span_rules.h"

namespace media {

Movie::Movie(std::unique_ptr<Private> p) : d(std::move(p)) {}
Movie::~Movie() = default;

const SoundMedia* Movie::GetSoundMedia() const { return d->source ? &d->media : nullptr; }
std::int64_t Movie::SelectionStartFrame() const { return d->selectionStart; }
std::int64_t Movie::SelectionFrames() const { return d->selectionFrames; }
SoundSource* Movie::GetSoundSource() const { return d->source.get(); }

OSErr OpenMovieFile(const std::string& path, std::unique_ptr<Movie>& movie) {
  movie.reset();
  auto p = std::make_unique<Movie::Private>();
  p->path = path;
  const OSErr err = OpenDecodedSource(path, p->source);
  // A file that opens but has no sound (a picture, a silent video) is still
  // a movie; so is one whose sound track no decoder reads.
  if (err != noErr && err != invalidTrack && err != invalidMedia) return err;
  // invalidMedia leaves this true, which lets callers tell a track that cannot be decoded from no
  // track at all.
  p->hasSoundTrack = err != invalidTrack;
  if (p->source) {
    const SoundSource& s = *p->source;
    p->media = SoundMedia{s.Rate(), s.Frames(), s.Channels(), std::string(s.CodecName()), false};
    p->selectionFrames = s.Frames();
  }
  movie = std::make_unique<Movie>(std::move(p));
  return noErr;
}

void CopyMovieSelection(Movie& movie, std::int32_t startMs, std::int32_t spanMs) {
  Movie::Private& p = movie.impl();
  // Milliseconds become movie time first and frames second, so the movie's time scale takes part
  // in where the selection falls.
  const MovieSelection selection = SpanToMovieTime(startMs, spanMs, movie.GetMovieTimeScale());
  const FrameSpan span = p.source ? SelectionToFrames(selection, p.media.timeScale, p.media.duration) : FrameSpan{};
  p.selectionStart = span.start;
  p.selectionFrames = span.frames;
}

OSErr OpenSoundMovie(const std::string& path, std::unique_ptr<Movie>& movie, std::int32_t startMs,
                     std::int32_t spanMs) {
  if (const OSErr err = OpenMovieFile(path, movie); err != noErr) return err;
  // A span of -1 keeps the whole sound that OpenMovieFile selected, and startMs is then ignored.
  if (spanMs != -1) CopyMovieSelection(*movie, startMs, spanMs);
  if (!movie->impl().hasSoundTrack) {
    movie.reset();
    return invalidTrack;
  }
  // A track without media: the movie is handed back all the same.
  return movie->GetSoundMedia() != nullptr ? noErr : invalidMedia;
}

OSErr GetSoundLengthMs(const std::string& path, std::int32_t& lengthMs) {
  lengthMs = 0;
  std::unique_ptr<Movie> movie;
  const OSErr err = OpenSoundMovie(path, movie, -1, -1);
  if (err == noErr) {
    // OpenSoundMovie returns noErr only when the media exists, so the pointer is not null here.
    const SoundMedia& media = *movie->GetSoundMedia();
    lengthMs = MediaLengthMs(media.duration, media.timeScale);
  }
  return err;
}

std::uint64_t ExpectedWaveBytes(const Movie& movie) {
  const SoundMedia* media = movie.GetSoundMedia();
  if (media == nullptr || movie.SelectionFrames() <= 0) return 0;
  // Two bytes for each mono sample: 44100 frames at a rate of 44100 come to kWaveRate samples,
  // hence the header plus twice kWaveRate bytes.
  return kWaveHeaderBytes + 2u * static_cast<std::uint64_t>(WaveSampleCount(movie.SelectionFrames(), media->timeScale));
}

OSErr ConvertMovieToFile(const Movie& movie, const std::string& outPath, const ProgressFn& progress) {
  const Movie::Private& p = movie.impl();
  // The order decides the code: a movie with neither track nor source reports invalidTrack, not
  // invalidMedia.
  if (!p.hasSoundTrack) return invalidTrack;
  if (!p.source) return invalidMedia;
  if (p.selectionFrames <= 0) return emptySelection;
  return ExportWave(*p.source, p.selectionStart, p.selectionFrames, outPath, progress);
}

}  // namespace media
