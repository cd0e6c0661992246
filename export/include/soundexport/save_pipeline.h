// The Save command from the chosen span to the finished sound database: the
// span is cut and exported as 16-bit mono 11025 Hz WAVE into a temporary file,
// read back, and packed into a .prc at the path that the user chooses. The
// pipeline asks its caller for that path and reports through SaveUi, so the
// dialog and the command line drive the same steps.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "filesafe/temp_file.h"
#include "media/result_codes.h"
#include "filesafe/file_policy.h"
#include "soundexport/level.h"

namespace media {
class Movie;
}

namespace soundexport {

using filesafe::TempFile;

enum class MessageIcon { None, Error, Information };

struct SaveMessage {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::None;
};

// How a save ended.
enum class SaveOutcome {
  NoFile,            // no file loaded
  SpanRefused,       // the span is empty, inverted or starts at or past the end of the sound
  StillImage,        // silent: still images are not converted
  NotAMovie,         // silent: the file does not open as a movie
  SoundChanged,      // the file's length is not the one measured when it was loaded
  TooLong,           // the span does not fit a sound database
  Cancelled,         // silent: no output path chosen
  OutputRefused,     // the chosen output is a folder, device, FIFO or socket, the input, or taken
  NoTempFile,        // the temporary file cannot be made
  ConversionFailed,  // the export failed
  EmptyExport,       // silent: the temporary file came back empty or unreadable
  WriteFailed,       // the database cannot be written
  Stopped,           // silent: the user stopped it before the database was written
  Done,
};

// Where to save, and whether the user agreed to replace a file already there.
struct OutputChoice {
  std::string path;
  bool mayReplace = false;
};

class SaveUi {
 public:
  virtual ~SaveUi() = default;
  // The full output path, or nullopt when the user does not confirm one.
  virtual std::optional<OutputChoice> AskOutputPath(const std::string& defaultName) = 0;
  virtual void ShowMessage(const SaveMessage& message) = 0;
  // Why the command ended where the dialog shows nothing, or the detail behind
  // a message (an errno text, a media result); the command line prints it.
  virtual void Explain(SaveOutcome /*outcome*/, const std::string& /*detail*/) {}
  // The same where the media layer failed (the input does not open, its sound
  // does not convert): its code and reason, by default explained as one
  // phrase (media::Describe).
  virtual void ExplainMedia(SaveOutcome outcome, const media::MediaError& error) {
    Explain(outcome, media::Describe(error));
  }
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
  bool fileLoaded = false;
  std::string path;      // the loaded file
  std::string fileName;  // its display name
  std::int32_t startMs = 0;
  std::int32_t endMs = 0;
  // Every sample of the sound, rather than the span the times name: the
  // times pass through milliseconds and the movie's time scale, which can
  // drop the last few milliseconds of a whole sound.
  bool wholeSound = false;
  // The length measured when the file was loaded, and the file's identity
  // taken just before, when known: a file that has changed since (or changes
  // while it is converted) is not saved, since the span no longer means what
  // the user chose. With the length known, a span that SpanProblem refuses
  // is reported before anything else is asked.
  std::optional<std::int32_t> lengthMs;
  std::optional<filesafe::FileIdentity> identity;
  // The file as it was opened (media::OpenMovieFile) when it was loaded and
  // measured, or why it did not open: the pipeline cuts and exports that
  // movie, or reports that failure, rather than opening path again. Unset:
  // the pipeline opens path itself. The movie's selection is the pipeline's
  // to set.
  std::optional<media::MediaResult<std::shared_ptr<media::Movie>>> opened;
  // The level of the saved sound and the fades of its ends; kept as it
  // comes unless asked otherwise.
  LevelRequest level;
};

// Message texts, exactly as the user sees them.
SaveMessage NoFileMessage();
SaveMessage TooLongMessage();
SaveMessage SoundChangedMessage();
SaveMessage NoTempFileMessage();
SaveMessage ConversionFailedMessage();
SaveMessage WriteFailedMessage();
SaveMessage OutputRefusedMessage(const std::string& path, const std::string& reason);
SaveMessage NoSampleMessage();
SaveMessage DoneMessage();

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

// The span [startMs, startMs + spanMs) of the sound at path, cut as Save cuts
// it (a classic Mac sound too) and exported by ExportAsSaved into a temporary
// file that leaves nothing behind, for hearing it as saved; play it through
// its descriptor (media::OpenMovieDescriptor), since it has no name.
AsSavedResult MakeAsSaved(const std::string& path, std::int32_t startMs, std::int32_t spanMs,
                          const LevelRequest& level, SaveUi& ui);
// The same for a movie already open, whose selection it sets.
AsSavedResult MakeAsSaved(media::Movie& movie, std::int32_t startMs, std::int32_t spanMs, const LevelRequest& level,
                          SaveUi& ui);

// Why the span [startMs, endMs) of a sound of lengthMs cannot be saved, named
// in the message: the fault media::JudgeSpan finds, in the dialog's words.
// nullopt for a span that can be saved.
std::optional<SaveMessage> SpanProblem(std::int32_t startMs, std::int32_t endMs, std::int32_t lengthMs);

// Why frames sample frames at rate Hz, too few to make one sample at 11025
// Hz, are not saved: "1 frame at 44100 Hz makes no sample at 11025 Hz". The
// command line and the dialog both say it in these words.
std::string NoSampleReason(std::int64_t frames, std::int32_t rate);

// Runs the whole command; changes nothing in the request.
SaveOutcome OnSavePrc(const SaveRequest& request, SaveUi& ui);

}  // namespace soundexport
