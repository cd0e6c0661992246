#include "soundexport/save_pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "filesafe/unique_fd.h"
#include "media/sound_movie.h"
#include "soundexport/fade.h"
#include "soundexport/names.h"
#include "sounddb/sound_database.h"
#include "sounddb/sound_prc.h"
#include "timetext/time_text.h"

namespace soundexport {

SaveMessage NoFileMessage() {
  return {"Choose a sound file before saving.", "No Sound File Selected", MessageIcon::None};
}
// The longest span that fits: (63,940,000 - 44) / 2 = 31,969,978 samples at
// 11025 Hz, 2899.771 s, written in the start and end fields' own notation.
SaveMessage TooLongMessage() {
  return {"The selection is too long for a Palm sound database: at most 00:48:19.771 can be saved.",
          "Error", MessageIcon::Error};
}
SaveMessage SoundChangedMessage() {
  return {"The sound file has changed since it was loaded.  Please choose it again.", "Error",
          MessageIcon::Error};
}
SaveMessage NoTempFileMessage() { return {"Unable to create temporary file.", "Error", MessageIcon::Error}; }
SaveMessage ConversionFailedMessage() {
  return {"There was error converting the audio file.  Please try a different file.", "Error",
          MessageIcon::Error};
}
SaveMessage WriteFailedMessage() {
  return {"There was an error writing the PRC file.", "Error", MessageIcon::Error};
}
SaveMessage OutputRefusedMessage(const std::string& path, const std::string& reason) {
  return {"The sound cannot be saved as " + path + ": it " + reason + ".", "Error", MessageIcon::Error};
}
SaveMessage NoSampleMessage() {
  return {"The selection is empty: it is shorter than one sample at 11025 Hz.", "Error", MessageIcon::Error};
}
SaveMessage DoneMessage() {
  return {"The sound was successfully converted.", "Done", MessageIcon::Information};
}

std::string NoSampleReason(std::int64_t frames, std::int32_t rate) {
  return std::to_string(frames) + (frames == 1 ? " frame at " : " frames at ") + std::to_string(rate) +
         (frames == 1 ? " Hz makes" : " Hz make") + " no sample at 11025 Hz";
}

std::optional<SaveMessage> SpanProblem(std::int32_t startMs, std::int32_t endMs, std::int32_t lengthMs) {
  const auto time = [](std::int32_t ms) { return timetext::FormatTime(ms); };
  switch (media::JudgeSpan(startMs, endMs, lengthMs)) {
    case media::SpanFault::StartsPastEnd:
      return SaveMessage{"The selection starts at or after the end of the sound: Start is " + time(startMs) +
                             ", the sound ends at " + time(lengthMs) + ".",
                         "Error", MessageIcon::Error};
    case media::SpanFault::Empty:
      if (startMs == endMs) {
        return SaveMessage{"The selection is empty: Start and End are both " + time(startMs) + ".", "Error",
                           MessageIcon::Error};
      }
      // Start before End, but the span selects nothing in movie time.
      return SaveMessage{"The selection is empty: Start " + time(startMs) + " and End " + time(endMs) +
                             " are less than 1/600 s apart, the step in which times are taken.",
                         "Error", MessageIcon::Error};
    case media::SpanFault::Inverted:
      return SaveMessage{"The selection is inverted: Start " + time(startMs) + " comes after End " + time(endMs) +
                             ".",
                         "Error", MessageIcon::Error};
    case media::SpanFault::None: break;
  }
  return std::nullopt;
}

// Measured first (a pass whose samples go nowhere), then saved with the gain
// and the fades.
media::MediaError ExportAsSaved(const media::Movie& movie, const LevelRequest& level, int fd, SaveUi& ui) {
  const media::StopFn stop = [&ui] { return ui.StopRequested(); };
  if (level.rule == LevelRule::Keep && !level.fade.Any()) {
    return media::ConvertMovieToFile(movie, fd, [&ui](double fraction) { ui.Progress(fraction); }, nullptr, stop);
  }
  std::unique_ptr<LevelMeter> meter;
  double share = 0.0;  // of the progress bar, taken by the measuring pass
  if (level.rule == LevelRule::Normalize || level.rule == LevelRule::Loudness) {
    meter = std::make_unique<LevelMeter>();
    media::ExportShaping measure;
    measure.observe = [&meter](std::span<const float> samples) { meter->Add(samples); };
    const filesafe::UniqueFd nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!nowhere.Valid()) return {media::writErr, std::string("cannot open /dev/null: ") + std::strerror(errno)};
    media::MediaError measured = media::ConvertMovieToFile(
        movie, nowhere.Get(), [&ui](double fraction) { ui.Progress(fraction / 2); }, &measure, stop);
    if (!measured.ok()) return measured;
    share = 0.5;
  }
  const LevelPlan plan = PlanLevel(level, meter.get());
  media::ExportShaping shaping;
  shaping.gain = std::pow(10.0, plan.gainDb / 20.0);
  if (level.fade.Any()) {
    shaping.shape = [&fade = level.fade](std::span<float> samples, std::int64_t first, std::int64_t length) {
      ApplyFade(fade, samples, first, length);
    };
  }
  media::MediaError converted = media::ConvertMovieToFile(
      movie, fd, [&ui, share](double fraction) { ui.Progress(share + fraction * (1 - share)); }, &shaping, stop);
  if (converted.ok() && level.rule != LevelRule::Keep) {
    std::string note = plan.note;
    if (level.rule == LevelRule::Gain) {
      note += shaping.clipped == 0 ? ", nothing clipped"
                                   : ", " + std::to_string(shaping.clipped) + " samples clipped";
    }
    ui.Note(note);
  }
  return converted;
}

namespace {

std::unexpected<AsSavedFailure> SoundFault(media::MediaError error) {
  return std::unexpected(AsSavedFailure{.sound = std::move(error), .temporary = {}});
}

// Why an export into the temporary in folder failed, as the command line
// says it: a failed write is the temporary's fault, anything else the sound's.
std::string TemporaryWriteFault(const media::MediaError& converted, const std::string& folder) {
  if (converted.code != media::writErr || converted.why.empty()) return {};
  return "cannot write the temporary WAVE file in " + folder + ": " + converted.why;
}

}  // namespace

AsSavedResult MakeAsSaved(const std::string& path, std::int32_t startMs, std::int32_t spanMs,
                          const LevelRequest& level, SaveUi& ui) {
  std::unique_ptr<media::Movie> movie;
  if (media::MediaError opened = media::OpenSoundMovie(path, movie, -1, -1); !opened.ok())
    return SoundFault(std::move(opened));
  return MakeAsSaved(*movie, startMs, spanMs, level, ui);
}

AsSavedResult MakeAsSaved(media::Movie& movie, std::int32_t startMs, std::int32_t spanMs, const LevelRequest& level,
                          SaveUi& ui) {
  if (media::MediaError error = media::SoundTrackError(movie); !error.ok()) return SoundFault(std::move(error));
  media::CopyMovieSelection(movie, startMs, spanMs);
  const std::uint64_t bytes = media::ExpectedWaveBytes(movie);
  if (bytes > sounddb::kMaxWaveBytes)
    return SoundFault({media::writErr, "the span is longer than a sound database holds"});
  if (bytes <= media::kWaveHeaderBytes)
    return SoundFault({media::emptySelection, "the span makes no sample at 11025 Hz"});
  auto temp = TempFile::Create("quavette-hear-");
  if (!temp) return std::unexpected(AsSavedFailure{.sound = {}, .temporary = std::move(temp.error())});
  // On any failure the temporary is closed on the way out, which leaves
  // nothing of it.
  if (media::MediaError made = ExportAsSaved(movie, level, temp->fd(), ui); !made.ok()) {
    std::string fault = TemporaryWriteFault(made, temp->folder());
    if (fault.empty()) return SoundFault(std::move(made));
    return std::unexpected(AsSavedFailure{.sound = {}, .temporary = std::move(fault)});
  }
  if (auto settled = temp->Settle(); !settled) {
    AsSavedFailure failure;
    failure.temporary =
        "cannot write the temporary WAVE file in " + temp->folder() + ": " + filesafe::ErrnoText(settled.error());
    return std::unexpected(std::move(failure));
  }
  return std::move(*temp);
}

namespace {

bool Unchanged(const SaveRequest& request) {
  return !request.identity || filesafe::IdentifyFile(request.path) == request.identity;
}

// why as the command line shows it: naming the file it is about.
std::string AboutFile(const std::string& path, const std::string& why) {
  return why.find(path) != std::string::npos ? why : path + ": " + why;
}

}  // namespace

SaveOutcome OnSavePrc(const SaveRequest& request, SaveUi& ui) {
  if (!request.fileLoaded) {
    ui.ShowMessage(NoFileMessage());
    return SaveOutcome::NoFile;
  }
  if (request.lengthMs && !request.wholeSound) {
    if (std::optional<SaveMessage> problem = SpanProblem(request.startMs, request.endMs, *request.lengthMs)) {
      ui.Explain(SaveOutcome::SpanRefused, problem->text);
      ui.ShowMessage(*problem);
      return SaveOutcome::SpanRefused;
    }
  }
  const std::string justName = JustName(request.fileName);
  if (!Unchanged(request)) {
    ui.Explain(SaveOutcome::SoundChanged, "the file changed after it was loaded; nothing was written");
    ui.ShowMessage(SoundChangedMessage());
    return SaveOutcome::SoundChanged;
  }

  // The movie opened when the file was measured, else one opened now; either
  // way the file is opened once, and a still picture is told by that opening.
  media::MediaResult<std::shared_ptr<media::Movie>> opened =
      request.opened ? *request.opened : media::MediaResult<std::shared_ptr<media::Movie>>(media::OpenMovieFile(request.path));
  if (opened && (*opened)->Route() == media::MovieRoute::StillImage) {
    ui.Explain(SaveOutcome::StillImage, "still images are not converted");
    return SaveOutcome::StillImage;
  }
  if (!opened) {
    ui.ExplainMedia(SaveOutcome::NotAMovie, opened.error());
    return SaveOutcome::NotAMovie;
  }
  std::shared_ptr<media::Movie> movie = std::move(*opened);
  if (const media::SoundMedia* sound = movie->GetSoundMedia();
      request.lengthMs && sound != nullptr &&
      media::MediaLengthMs(sound->duration, sound->timeScale) != *request.lengthMs) {
    ui.ShowMessage(SoundChangedMessage());
    return SaveOutcome::SoundChanged;
  }
  // The span is taken as it stands; end - start wraps like 32-bit arithmetic.
  // A movie handed over from loading may carry an earlier selection, so the
  // whole sound is selected anew rather than assumed.
  if (request.wholeSound) {
    media::SelectWholeMovie(*movie);
  } else {
    media::CopyMovieSelection(*movie, request.startMs, timetext::SpanMs(request.startMs, request.endMs));
  }

  // Refused before the user picks an output, so nothing is touched.
  const std::uint64_t waveBytes = media::ExpectedWaveBytes(*movie);
  if (waveBytes > sounddb::kMaxWaveBytes) {
    ui.ShowMessage(TooLongMessage());
    return SaveOutcome::TooLong;
  }
  // A span, or a whole sound, shorter than one sample at 11025 Hz would be
  // saved as a WAVE file without a sample: it is refused as an empty span.
  if (waveBytes != 0 && waveBytes <= media::kWaveHeaderBytes) {
    const media::SoundMedia* sound = movie->GetSoundMedia();
    ui.Explain(SaveOutcome::SpanRefused, NoSampleReason(movie->SelectionFrames(), sound ? sound->timeScale : 0));
    ui.ShowMessage(NoSampleMessage());
    return SaveOutcome::SpanRefused;
  }

  const std::optional<OutputChoice> output = ui.AskOutputPath(justName);
  if (!output) return SaveOutcome::Cancelled;
  if (const auto reason = filesafe::CheckOutputPath(
          output->path, filesafe::OutputRules::ReadingFiles(output->mayReplace, {&request.path, 1},
                                                             "the sound file being converted"))) {
    ui.Explain(SaveOutcome::OutputRefused, output->path + ": " + *reason);
    ui.ShowMessage(OutputRefusedMessage(output->path, *reason));
    return SaveOutcome::OutputRefused;
  }

  auto temp = TempFile::Create("QVX");
  if (!temp) {
    ui.Explain(SaveOutcome::NoTempFile, temp.error());
    ui.ShowMessage(NoTempFileMessage());
    return SaveOutcome::NoTempFile;
  }

  const media::MediaError converted = ExportAsSaved(*movie, request.level, temp->fd(), ui);
  movie.reset();
  // The temporary has no name: closing it leaves nothing behind.
  if (converted.code == media::userCanceledErr || (converted.ok() && ui.StopRequested())) {
    ui.Explain(SaveOutcome::Stopped, "stopped; nothing was written");
    return SaveOutcome::Stopped;
  }
  if (!converted.ok()) {
    if (std::string fault = TemporaryWriteFault(converted, temp->folder()); !fault.empty()) {
      ui.Explain(SaveOutcome::ConversionFailed, fault);
    } else {
      ui.ExplainMedia(SaveOutcome::ConversionFailed, converted);
    }
    ui.ShowMessage(ConversionFailedMessage());
    return SaveOutcome::ConversionFailed;
  }
  // A file rewritten while it was read gives a sound that is neither the old
  // one nor the new one.
  if (!Unchanged(request)) {
    ui.Explain(SaveOutcome::SoundChanged, "the file changed while it was converted; nothing was written");
    ui.ShowMessage(SoundChangedMessage());
    return SaveOutcome::SoundChanged;
  }

  const auto waveSize = temp->WrittenSize();
  if (!waveSize || *waveSize == 0) {
    ui.Explain(SaveOutcome::EmptyExport,
               waveSize ? "the exported sound is empty"
                        : "cannot measure the temporary WAVE file in " + temp->folder() + ": " +
                              filesafe::ErrnoText(waveSize.error()));
    return SaveOutcome::EmptyExport;
  }
  if (*waveSize > sounddb::kMaxWaveBytes) {
    ui.ShowMessage(TooLongMessage());
    return SaveOutcome::TooLong;
  }

  // The database's slices are written from the temporary file, so memory
  // holds neither the WAVE nor the database.
  const auto existing = output->mayReplace ? palmdb::ExistingFile::Replace : palmdb::ExistingFile::Keep;
  const auto written =
      sounddb::WriteSoundPrc(output->path, palmdb::WritePiece::FromFile(temp->fd(), 0, *waveSize), existing);
  { const TempFile closed = std::move(*temp); }  // nothing of the temporary is kept while a message shows
  if (!written) {
    ui.Explain(SaveOutcome::WriteFailed, AboutFile(output->path, written.error()));
    ui.ShowMessage(WriteFailedMessage());
    return SaveOutcome::WriteFailed;
  }
  ui.ShowMessage(DoneMessage());
  return SaveOutcome::Done;
}

}  // namespace soundexport
