// media: opens any sound or music file as a "movie", finds its sound track,
// measures it exactly, cuts a span of it and exports that span as a 16-bit
// mono 11025 Hz WAVE file. Written over FFmpeg's libraries (and FluidSynth
// for music, SDL for playing); every object of those libraries has an owner
// inside this layer and none leaks out of it.
//
// A file takes one of three routes, chosen by its content: a classic Mac
// sound file (its first 'snd ' resource, a "System 7 sound"), a MIDI file (a
// music track rendered by the synthesizer), or anything FFmpeg opens.
//
// Times follow the movie model the rest of the program relies on: the movie's
// time scale is 600 units a second; the sound media's time scale is its sample
// rate and its duration is its exact number of sample frames. Results are
// 16-bit codes, 0 for success, each with its reason (result_codes.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "media/result_codes.h"
#include "media/span_rules.h"
#include "media/wave_export.h"

namespace media {

// The sound (or music) media of a movie.
struct SoundMedia {
  std::int32_t timeScale = 0;  // the sample rate
  std::int64_t duration = 0;   // exact number of sample frames
  std::int32_t channels = 0;
  std::string codec;           // short codec name, e.g. "mp3", "pcm_s16le"
  bool music = false;          // a music track rendered by the synthesizer
  // The rate as the file states it, which may not be whole (a classic Mac
  // sound's 11127.27 Hz); timeScale is this rounded.
  double exactRate = 0;
  // For a Palm sound database of ours: the name stored with the sound (empty
  // when it has none). Unset for every other file.
  std::optional<std::string> storedName;
};

class Movie;
class SoundSource;

// The route a file took into its movie, known once it is opened.
enum class MovieRoute {
  Sound,       // anything FFmpeg opens that is not a still picture (its sound, if any)
  Music,       // a MIDI file, rendered by the synthesizer
  MacSound,    // a classic Mac sound file ("System 7 sound")
  Database,    // a Palm sound database of ours
  StillImage,  // a picture FFmpeg opens, which has no sound
};

// Opens path as a movie: the file is opened once, and every later reading of
// a sound through FFmpeg (measuring, cutting, exporting) goes through that
// opening; music and our sound databases are read again by path. Fails only
// when the file cannot be opened as a movie at all (badFormat for a Mac
// sound file whose sound is refused: compressed, or commands without sampled
// sound; badDatabase for a Palm sound database of ours whose slices are
// damaged); whether it has a sound track is found out later. The reason says more than the result code when there is more to
// say: why a file was refused (FFmpeg's own text where FFmpeg refused it).
MediaResult<std::unique_ptr<Movie>> OpenMovieFile(const std::string& path);

// The same for a file already open on fd, such as a temporary that has no
// name (or one whose name the file system dropped, so that it cannot be
// opened again through /proc/self/fd): it is read through a duplicate of fd
// alone, from its start whatever fd's position, and fd's position is left
// anywhere. Having no name, it is told by its content alone. A MIDI file or a
// Palm sound database, whose routes read the file again by path, is refused
// (noMovieFound); ioErr with the system's reason when fd cannot be
// duplicated, and for a descriptor that is not a regular file's.
MediaResult<std::unique_ptr<Movie>> OpenMovieDescriptor(int fd);

// Narrows the movie to the span [startMs, startMs + spanMs) by the span rule;
// the selection is then turned into sample frames of the source, clamped to
// the sound (a start before 0 starts at 0, an end beyond the sound ends at its
// end). An empty or negative span is kept and fails the conversion.
void CopyMovieSelection(Movie& movie, std::int32_t startMs, std::int32_t spanMs);

// Selects the whole sound again, every sample frame of it, as a movie opens.
void SelectWholeMovie(Movie& movie);

// Opens path as a movie (OpenMovieFile) that has a sound or music track with
// media: the movie, or the open's failure, invalidTrack, or invalidMedia
// whose reason says why the track cannot be played when that is known (a
// missing soundfont names the file looked for).
MediaResult<std::unique_ptr<Movie>> OpenSoundFile(const std::string& path);

// Whether the movie has a sound (or music) track with media: noErr, or the
// code and reason that OpenSoundFile gives for it (invalidTrack,
// invalidMedia).
MediaError SoundTrackError(const Movie& movie);

// The length of the whole sound media, or why it cannot be measured (as for
// OpenSoundFile).
MediaResult<std::int32_t> GetSoundLengthMs(const std::string& path);
// The same for a movie already open, as SoundTrackError judges it.
MediaResult<std::int32_t> GetSoundLengthMs(const Movie& movie);

// What a window needs to know of a sound to draw it and to tell what a span
// of it will make, without keeping the file open.
struct SoundFacts {
  std::int32_t lengthMs = 0;  // as GetSoundLengthMs gives it
  std::int32_t rate = 0;      // the sound media's time scale
  std::int64_t frames = 0;    // its duration
  bool music = false;         // a music track rendered by the synthesizer
  bool system7 = false;       // a classic Mac sound: Play plays it whole
};

// The facts of the sound of a movie already open, or why it cannot be
// measured, as SoundTrackError judges it.
MediaResult<SoundFacts> MeasureSound(const Movie& movie);

// The bytes that ConvertMovieToFile writes for the span [startMs, startMs +
// spanMs) of a sound with these facts, by the same span rule as
// CopyMovieSelection: equal to ExpectedWaveBytes of a movie so cut. 0 when
// the span is empty.
std::uint64_t SpanWaveBytes(const SoundFacts& facts, std::int32_t startMs, std::int32_t spanMs);

// Number of bytes that ConvertMovieToFile will write for the movie's span
// (44 + 2 x round(frames x 11025 / rate)), or 0 when it has no sound.
std::uint64_t ExpectedWaveBytes(const Movie& movie);

// Decodes the movie's span, mixes it down to mono (the mean of the channels),
// resamples it to 11025 Hz and writes a canonical 44-byte-header WAVE file of
// 16-bit little-endian PCM to outPath (which must exist or be creatable).
// writErr comes with the system's reason. outPath is emptied and written in
// place, as a scratch file: for tests, benchmarks and the fuzz target. The
// program's own saves write to a filesafe temporary through the overload
// that takes a descriptor, and publish through filesafe.
MediaError ConvertMovieToFile(const Movie& movie, const std::string& outPath, const ProgressFn& progress = {});
// The same into a file already open for writing, such as a temporary that has
// no name; fd stays open and its offset moves past what was written. When
// stop says so, the export ends early with userCanceledErr and what was
// written is incomplete.
MediaError ConvertMovieToFile(const Movie& movie, int outFd, const ProgressFn& progress = {},
                              ExportShaping* shaping = nullptr, const StopFn& stop = {});

class Movie {
 public:
  virtual ~Movie();
  std::int32_t GetMovieTimeScale() const { return kMovieTimeScale; }
  // The sound media (or the music media when there is no sound); nullptr
  // when the movie has neither.
  const SoundMedia* GetSoundMedia() const;
  // The selection in sample frames of the source.
  std::int64_t SelectionStartFrame() const;
  std::int64_t SelectionFrames() const;  // negative or 0: empty selection
  // The decoded sound behind the sound media, for reading spans of it (the
  // preview reads the selection through it); nullptr when there is no media.
  SoundSource* GetSoundSource() const;
  // True when the movie holds the sound of a classic Mac sound file.
  bool IsSystem7Sound() const;
  // The route the file took, told by its content when it was opened.
  MovieRoute Route() const;

  // What a movie holds is known only inside the media layer.
  struct Private;
  explicit Movie(std::unique_ptr<Private> p);

 private:
  friend void CopyMovieSelection(Movie& movie, std::int32_t startMs, std::int32_t spanMs);
  friend MediaError SoundTrackError(const Movie& movie);
  friend void SelectWholeMovie(Movie& movie);
  friend MediaError ConvertMovieToFile(const Movie& movie, const std::string& outPath, const ProgressFn& progress);
  friend MediaError ConvertMovieToFile(const Movie& movie, int outFd, const ProgressFn& progress,
                                       ExportShaping* shaping, const StopFn& stop);
  Private& impl() const { return *d; }

  std::unique_ptr<Private> d;
};

}  // namespace media
