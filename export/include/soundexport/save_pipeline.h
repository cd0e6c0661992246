// The Save command from the chosen span to the finished sound database: the
// span is cut and exported as 16-bit mono 11025 Hz WAVE into a temporary file,
// read back, and packed into a .prc at the path that the user chooses. The
// pipeline asks its caller for that path through SaveUi and returns how it
// ended as facts, so the dialog and the command line drive the same steps and
// each says the outcome in its own words.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "filesafe/temp_file.h"
#include "media/result_codes.h"
#include "media/span_rules.h"
#include "soundexport/level.h"
#include "soundexport/loaded_sound.h"

namespace soundexport {

using filesafe::TempFile;

// How a save ended.
enum class SaveOutcome {
  NoFile,            // no file loaded
  SpanRefused,       // the span is empty, inverted, starts at or past the end of the sound, or makes no sample
  StillImage,        // still images are not converted
  NotAMovie,         // the file does not open as a movie
  SoundChanged,      // the file is not the one loaded
  TooLong,           // the span does not fit a sound database
  Cancelled,         // no output path chosen
  OutputRefused,     // the chosen output is a folder, device, FIFO or socket, the input, or taken
  NoTempFile,        // the temporary file cannot be made
  ConversionFailed,  // the export failed
  EmptyExport,       // the temporary file came back empty or unreadable
  WriteFailed,       // the database cannot be written
  Stopped,           // the user stopped it before the database was written
  Done,
};

// Why a save ended without a database, as facts: each front end puts them
// into its own words (save_messages.h holds the texts both share).
struct SaveFailure {
  SaveOutcome outcome = SaveOutcome::ConversionFailed;
  // SpanRefused: the fault found in the span [startMs, endMs) of a sound of
  // lengthMs; SpanFault::None when the span (or the whole sound) is too
  // short to make one sample at 11025 Hz, being frames frames at rate Hz.
  media::SpanFault spanFault = media::SpanFault::None;
  std::int32_t startMs = 0;
  std::int32_t endMs = 0;
  std::int32_t lengthMs = 0;
  std::int64_t frames = 0;
  std::int32_t rate = 0;
  // NotAMovie and ConversionFailed: the media layer's code and reason; noErr
  // when the temporary, not the sound, is at fault (see detail).
  media::MediaError media;
  // What the system said, in a phrase: why the output is refused, why the
  // temporary cannot be made, written or measured (naming its folder), why
  // the database cannot be written (naming it), what changed in the input.
  std::string detail;
  // The output chosen, for OutputRefused and WriteFailed.
  std::string output;
};

// The database written, or why none was.
struct SavedDatabase {
  std::string path;
};
using SaveResult = std::expected<SavedDatabase, SaveFailure>;

// Where to save, and whether the user agreed to replace a file already there.
struct OutputChoice {
  std::string path;
  bool mayReplace = false;
};

// What the save asks of its front end while it runs.
class SaveUi {
 public:
  virtual ~SaveUi() = default;
  // The full output path, or nullopt when the user does not confirm one.
  virtual std::optional<OutputChoice> AskOutputPath(const std::string& defaultName) = 0;
  // Fraction done of the conversion, now and then.
  virtual void Progress(double /*fraction*/) {}
  // Asked between blocks of the conversion and once more before the database
  // is written; true stops the command with nothing written and no temporary
  // left. Once the database is being written it is completed.
  virtual bool StopRequested() { return false; }
  // What the level options measured and did (gain, clipped samples).
  virtual void Note(const std::string& /*text*/) {}
};

struct SaveRequest {
  // The file as loaded; nullptr when none is.
  std::shared_ptr<LoadedSound> sound;
  std::string fileName;  // its display name
  std::int32_t startMs = 0;
  std::int32_t endMs = 0;
  // Every sample of the sound, rather than the span the times name: the
  // times pass through milliseconds and the movie's time scale, which can
  // drop the last few milliseconds of a whole sound.
  bool wholeSound = false;
  // The level of the saved sound and the fades of its ends; kept as it
  // comes unless asked otherwise.
  LevelRequest level;
};

// Writes the movie's span into fd as the WAVE file a database stores (16-bit
// mono 11025 Hz), at the level and with the fades asked for: what the
// database will sound like.
// ui hears of progress, is asked whether to stop, and gets the level's note.
media::MediaError ExportAsSaved(const media::Movie& movie, const LevelRequest& level, int fd, SaveUi& ui);

// Why MakeAsSaved made nothing to hear: the sound's fault, or the temporary
// file's.
struct AsSavedFailure {
  // The media layer's code and reason: userCanceledErr when ui stopped it,
  // emptySelection for a span that makes no sample at 11025 Hz, writErr for
  // one longer than a database holds, or why the sound did not open or
  // convert. noErr when the temporary is at fault.
  media::MediaError sound;
  // Why the temporary file could not be made or written, naming its folder
  // ("cannot write the temporary WAVE file in DIR: reason"); empty when the
  // sound is at fault. Either way nothing of the temporary is left.
  std::string temporary;
};
using AsSavedResult = std::expected<TempFile, AsSavedFailure>;

// The span [startMs, startMs + spanMs) of the loaded sound, cut as Save cuts
// it (a classic Mac sound too) and exported by ExportAsSaved into a temporary
// file that leaves nothing behind, for hearing it as saved; play it through
// its descriptor (media::OpenMovieDescriptor), since it has no name. The
// sound's movie is the one cut: its selection is left on the span.
AsSavedResult MakeAsSaved(const LoadedSound& sound, std::int32_t startMs, std::int32_t spanMs,
                          const LevelRequest& level, SaveUi& ui);

// Saves the request's span of its loaded sound as a sound database at the
// path ui chooses: the span is judged (when the sound was measured), cut,
// exported into a temporary and packed into the database, which replaces
// what was there only once complete. Changes nothing in the request but the
// selection of its sound's movie.
SaveResult OnSavePrc(const SaveRequest& request, SaveUi& ui);

}  // namespace soundexport
