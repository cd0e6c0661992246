#include "media/decoded_source.h"
#include "media/sound_movie.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "ffmpeg/file_source.h"
#include "file_check.h"
#include "file_sniff.h"
#include "macsound/mac_aifc.h"
#include "macsound/mac_sound.h"
#include "media/midi_source.h"
#include "media/sound_source.h"
#include "media/wave_export.h"
#include "sounddb/sound_database.h"
#include "movie_private.h"
#include "common/frame_span.h"

namespace media {

Movie::Movie(std::unique_ptr<Private> p) : d(std::move(p)) {}
Movie::~Movie() = default;

const SoundMedia* Movie::GetSoundMedia() const { return d->source ? &d->media : nullptr; }
std::int64_t Movie::SelectionStartFrame() const { return d->selectionStart; }
std::int64_t Movie::SelectionFrames() const { return d->selectionFrames; }
SoundSource* Movie::GetSoundSource() const { return d->source.get(); }
bool Movie::IsSystem7Sound() const { return d->route == MovieRoute::MacSound; }
MovieRoute Movie::Route() const { return d->route; }

namespace {

using SourceResult = MediaResult<std::unique_ptr<SoundSource>>;

// The opening as it came, with its reason replaced by ours (`ours`, when
// given) where it failed with `code`.
SourceResult Take(SourceResult opened, OSErr code = noErr, const char* ours = nullptr) {
  if (!opened && ours != nullptr && opened.error().code == code) opened.error().why = ours;
  return opened;
}

// Opens the sound of a classic Mac sound file: the first 'snd ' resource of
// its resource fork (a bare fork is a Mac sound file in its own right),
// wrapped as an AIFF-C file in memory for FFmpeg's decoders.
SourceResult OpenSystem7Sound(std::span<const std::uint8_t> fork, double& exactRate) {
  auto sound = macsound::ReadMacSoundFile(fork);
  if (!sound) return std::unexpected(MediaError{badFormat, std::move(sound.error())});
  // The decoder runs at the whole rate nearest to the header's fixed-point
  // one; the header's is the one to show.
  exactRate = sound->sampleRate;
  return Take(OpenDecodedSourceFromMemory(macsound::WrapAsAifc(*sound)), invalidMedia,
              "no decoder reads the 'snd ' resource's sound");
}

// Opens the track by the route that the file's content calls for, reading
// the file through its one opening where the route allows. A file is
// either a Mac sound file, a MIDI file or something FFmpeg opens, never two
// of them at once: MIDI and the Mac containers are no formats that FFmpeg
// demuxes. A movie container with a music track beside its sound track is
// FFmpeg's, which takes the sound (the first audio stream, wherever the other
// track lies) and does not show the music track as sound.
SourceResult OpenTrack(const std::string& path, std::shared_ptr<const filesafe::OpenedFile> file, bool byPath,
                       Movie::Private& p) {
  auto sniffed = SniffFile(*file);
  if (!sniffed) return std::unexpected(MediaError{sniffed.error(), {}});
  if (!byPath && (sniffed->kind == FileKind::Midi || sniffed->kind == FileKind::SoundDatabase))
    return std::unexpected(MediaError{noMovieFound, "a MIDI file or sound database is read by its path only"});
  switch (sniffed->kind) {
    case FileKind::MacSound:
      p.route = MovieRoute::MacSound;
      return OpenSystem7Sound(sniffed->fork, p.media.exactRate);
    case FileKind::Midi:
      p.route = MovieRoute::Music;
      p.media.music = true;
      return Take(OpenMidiSource(path));
    case FileKind::SoundDatabase: {
      p.route = MovieRoute::Database;
      // The stored WAVE file, joined from the slices, opened from memory.
      // Its header says it is one of ours, so a refusal of what it holds
      // means the database is damaged; a file that cannot be read is not.
      const auto image = sounddb::ReadSoundDatabaseFile(path);
      if (!image) return std::unexpected(MediaError{ioErr, image.error()});
      auto stored = sounddb::ReadSoundDatabaseImage(*image);
      if (!stored) return std::unexpected(MediaError{badDatabase, std::move(stored.error())});
      p.media.storedName = std::move(stored->name);
      return OpenDecodedSourceFromMemory(std::move(stored->wave));
    }
    case FileKind::MacWithoutSound:
    case FileKind::Other:
      break;
  }
  FileTrack track = OpenFileTrack(path, std::move(file));
  p.route = track.stillImage ? MovieRoute::StillImage : MovieRoute::Sound;
  if (!track.source && track.source.error().code == noMovieFound && sniffed->kind == FileKind::MacWithoutSound)
    track.source.error().why = "a classic Mac resource file without a 'snd ' resource";
  return std::move(track.source);
}

// The movie of the file at path, open as file; byPath says whether path
// names it, so that the routes that read the file again by path may be taken.
MediaResult<std::unique_ptr<Movie>> OpenMovieOf(const std::string& path, filesafe::OpenedFile file, bool byPath) {
  auto p = std::make_unique<Movie::Private>();
  SourceResult track = OpenTrack(path, std::make_shared<const filesafe::OpenedFile>(std::move(file)), byPath, *p);
  std::string reason;
  if (track) {
    p->source = std::move(*track);
  } else {
    // A file that opens but has no sound (a picture, a silent video) is still
    // a movie; so is one whose track cannot be played (no decoder for its
    // sound, a MIDI file the synthesizer cannot play or no soundfont).
    const OSErr err = track.error().code;
    if (err != invalidTrack && err != invalidMedia) return std::unexpected(std::move(track.error()));
    p->hasSoundTrack = err != invalidTrack;
    reason = std::move(track.error().why);
  }
  if (track) p->hasSoundTrack = true;
  p->trackWhy = std::move(reason);
  if (p->source) {
    const SoundSource& s = *p->source;
    const double exactRate = p->media.exactRate > 0 ? p->media.exactRate : s.Rate();
    p->media = SoundMedia{s.Rate(), s.Frames(), s.Channels(), std::string(s.CodecName()), p->media.music,
                          exactRate, std::move(p->media.storedName)};
    p->selectionFrames = s.Frames();
  }
  return std::make_unique<Movie>(std::move(p));
}

}  // namespace

MediaResult<std::unique_ptr<Movie>> OpenMovieFile(const std::string& path) {
  auto file = OpenReadable(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return OpenMovieOf(path, std::move(*file), true);
}

MediaResult<std::unique_ptr<Movie>> OpenMovieDescriptor(int fd) {
  filesafe::OpenedFile file{filesafe::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), 0};
  if (!file.fd.Valid()) return std::unexpected(MediaError{ioErr, std::strerror(errno)});
  struct stat info {};
  if (::fstat(file.fd.Get(), &info) != 0) return std::unexpected(MediaError{ioErr, std::strerror(errno)});
  if (!S_ISREG(info.st_mode)) return std::unexpected(MediaError{ioErr, "not a regular file"});
  file.size = static_cast<std::uint64_t>(info.st_size);
  // An empty name: FFmpeg probes by content alone, as for a file in memory.
  return OpenMovieOf({}, std::move(file), false);
}

void CopyMovieSelection(Movie& movie, std::int32_t startMs, std::int32_t spanMs) {
  Movie::Private& p = movie.impl();
  const MovieSelection selection = SpanToMovieTime(startMs, spanMs, movie.GetMovieTimeScale());
  const FrameSpan span = p.source ? SelectionToFrames(selection, p.media.timeScale, p.media.duration) : FrameSpan{};
  p.selectionStart = span.start;
  p.selectionFrames = span.frames;
}

void SelectWholeMovie(Movie& movie) {
  Movie::Private& p = movie.impl();
  p.selectionStart = 0;
  p.selectionFrames = p.source ? p.source->Frames() : 0;
}

MediaError SoundTrackError(const Movie& movie) {
  const Movie::Private& p = movie.impl();
  if (!p.hasSoundTrack) return {invalidTrack, p.trackWhy};
  return p.source ? MediaError{} : MediaError{invalidMedia, p.trackWhy};
}

MediaResult<std::unique_ptr<Movie>> OpenSoundFile(const std::string& path) {
  auto opened = OpenMovieFile(path);
  if (!opened) return opened;
  if (MediaError error = SoundTrackError(**opened); !error.ok()) return std::unexpected(std::move(error));
  return opened;
}

MediaResult<std::int32_t> GetSoundLengthMs(const Movie& movie) {
  MediaResult<SoundFacts> facts = MeasureSound(movie);
  if (!facts) return std::unexpected(std::move(facts.error()));
  return facts->lengthMs;
}

MediaResult<std::int32_t> GetSoundLengthMs(const std::string& path) {
  auto movie = OpenSoundFile(path);
  if (!movie) return std::unexpected(std::move(movie.error()));
  return GetSoundLengthMs(**movie);
}

MediaResult<SoundFacts> MeasureSound(const Movie& movie) {
  if (MediaError error = SoundTrackError(movie); !error.ok()) return std::unexpected(std::move(error));
  const SoundMedia* media = movie.GetSoundMedia();
  if (media == nullptr) return std::unexpected(MediaError{invalidTrack, {}});
  return SoundFacts{MediaLengthMs(media->duration, media->timeScale), media->timeScale, media->duration, media->music,
                    movie.IsSystem7Sound()};
}

namespace {

std::uint64_t WaveBytesOf(std::int64_t frames, std::int32_t rate) {
  if (frames <= 0) return 0;
  return kWaveHeaderBytes + 2u * static_cast<std::uint64_t>(WaveSampleCount(frames, rate));
}

}  // namespace

std::uint64_t SpanWaveBytes(const SoundFacts& facts, std::int32_t startMs, std::int32_t spanMs) {
  if (facts.rate <= 0) return 0;
  const MovieSelection selection = SpanToMovieTime(startMs, spanMs, kMovieTimeScale);
  return WaveBytesOf(SelectionToFrames(selection, facts.rate, facts.frames).frames, facts.rate);
}

std::uint64_t ExpectedWaveBytes(const Movie& movie) {
  const SoundMedia* media = movie.GetSoundMedia();
  if (media == nullptr) return 0;
  return WaveBytesOf(movie.SelectionFrames(), media->timeScale);
}

namespace {

MediaError CheckConvertible(const Movie::Private& p) {
  if (!p.hasSoundTrack) return {invalidTrack, p.trackWhy};
  if (!p.source) return {invalidMedia, p.trackWhy};
  if (p.selectionFrames <= 0) return {emptySelection, {}};
  return {};
}

}  // namespace

MediaError ConvertMovieToFile(const Movie& movie, const std::string& outPath, const ProgressFn& progress) {
  const Movie::Private& p = movie.impl();
  if (MediaError error = CheckConvertible(p); !error.ok()) return error;
  return ExportWave(*p.source, p.selectionStart, p.selectionFrames, outPath, progress);
}

MediaError ConvertMovieToFile(const Movie& movie, int outFd, const ProgressFn& progress, ExportShaping* shaping,
                              const StopFn& stop) {
  const Movie::Private& p = movie.impl();
  if (MediaError error = CheckConvertible(p); !error.ok()) return error;
  return ExportWave(*p.source, p.selectionStart, p.selectionFrames, outFd, progress, shaping, stop);
}

}  // namespace media
