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

AsSavedResult MakeAsSaved(const LoadedSound& sound, std::int32_t startMs, std::int32_t spanMs,
                          const LevelRequest& level, SaveUi& ui) {
  media::Movie* movie = sound.Movie();
  if (movie == nullptr) return SoundFault(sound.OpenError());
  if (media::MediaError error = media::SoundTrackError(*movie); !error.ok()) return SoundFault(std::move(error));
  media::CopyMovieSelection(*movie, startMs, spanMs);
  const std::uint64_t bytes = media::ExpectedWaveBytes(*movie);
  if (bytes > sounddb::kMaxWaveBytes)
    return SoundFault({media::writErr, "the span is longer than a sound database holds"});
  if (bytes <= media::kWaveHeaderBytes)
    return SoundFault({media::emptySelection, "the span makes no sample at 11025 Hz"});
  auto temp = TempFile::Create("quavette-hear-");
  if (!temp) return std::unexpected(AsSavedFailure{.sound = {}, .temporary = std::move(temp.error())});
  // On any failure the temporary is closed on the way out, which leaves
  // nothing of it.
  if (media::MediaError made = ExportAsSaved(*movie, level, temp->fd(), ui); !made.ok()) {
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

std::unexpected<SaveFailure> Failed(SaveOutcome outcome, std::string detail = {}) {
  SaveFailure failure;
  failure.outcome = outcome;
  failure.detail = std::move(detail);
  return std::unexpected(std::move(failure));
}

std::unexpected<SaveFailure> MediaFailed(SaveOutcome outcome, media::MediaError error) {
  SaveFailure failure;
  failure.outcome = outcome;
  failure.media = std::move(error);
  return std::unexpected(std::move(failure));
}

std::unexpected<SaveFailure> SpanFailed(media::SpanFault fault, const SaveRequest& request, std::int32_t lengthMs) {
  SaveFailure failure;
  failure.outcome = SaveOutcome::SpanRefused;
  failure.spanFault = fault;
  failure.startMs = request.startMs;
  failure.endMs = request.endMs;
  failure.lengthMs = lengthMs;
  return std::unexpected(std::move(failure));
}

// why as the command line shows it: naming the file it is about.
std::string AboutFile(const std::string& path, const std::string& why) {
  return why.find(path) != std::string::npos ? why : path + ": " + why;
}

}  // namespace

SaveResult OnSavePrc(const SaveRequest& request, SaveUi& ui) {
  if (!request.sound) return Failed(SaveOutcome::NoFile);
  const LoadedSound& sound = *request.sound;
  // A span is judged against the length measured when the file was loaded;
  // a sound that was not measured is left to the export to refuse.
  if (sound.Facts() && !request.wholeSound) {
    const std::int32_t lengthMs = sound.Facts()->lengthMs;
    if (const media::SpanFault fault = media::JudgeSpan(request.startMs, request.endMs, lengthMs);
        fault != media::SpanFault::None)
      return SpanFailed(fault, request, lengthMs);
  }
  if (!sound.Unchanged())
    return Failed(SaveOutcome::SoundChanged, "the file changed after it was loaded; nothing was written");
  if (sound.StillImage()) return Failed(SaveOutcome::StillImage, "still images are not converted");
  media::Movie* movie = sound.Movie();
  if (movie == nullptr) return MediaFailed(SaveOutcome::NotAMovie, sound.OpenError());

  // The span is taken as it stands; end - start wraps like 32-bit arithmetic.
  // The movie may carry an earlier selection, so the whole sound is selected
  // anew rather than assumed.
  if (request.wholeSound) {
    media::SelectWholeMovie(*movie);
  } else {
    media::CopyMovieSelection(*movie, request.startMs, timetext::SpanMs(request.startMs, request.endMs));
  }

  // Refused before the user picks an output, so nothing is touched. The
  // database's writer refuses a sound too long for it as well, should the
  // export ever write more than it promised.
  const std::uint64_t waveBytes = media::ExpectedWaveBytes(*movie);
  if (waveBytes > sounddb::kMaxWaveBytes) return Failed(SaveOutcome::TooLong);
  // A span, or a whole sound, shorter than one sample at 11025 Hz would be
  // saved as a WAVE file without a sample: it is refused as an empty span.
  if (waveBytes != 0 && waveBytes <= media::kWaveHeaderBytes) {
    SaveFailure failure;
    failure.outcome = SaveOutcome::SpanRefused;
    failure.frames = movie->SelectionFrames();
    const media::SoundMedia* media = movie->GetSoundMedia();
    failure.rate = media != nullptr ? media->timeScale : 0;
    return std::unexpected(std::move(failure));
  }

  const std::optional<OutputChoice> output = ui.AskOutputPath(JustName(request.fileName));
  if (!output) return Failed(SaveOutcome::Cancelled);
  if (auto reason = filesafe::CheckOutputPath(
          output->path, filesafe::OutputRules::ReadingFiles(output->mayReplace, {&sound.Path(), 1},
                                                             "the sound file being converted"))) {
    std::unexpected<SaveFailure> refused = Failed(SaveOutcome::OutputRefused, std::move(*reason));
    refused.error().output = output->path;
    return refused;
  }

  auto temp = TempFile::Create("QVX");
  if (!temp) return Failed(SaveOutcome::NoTempFile, std::move(temp.error()));

  const media::MediaError converted = ExportAsSaved(*movie, request.level, temp->fd(), ui);
  // The temporary has no name: closing it leaves nothing behind.
  if (converted.code == media::userCanceledErr || (converted.ok() && ui.StopRequested()))
    return Failed(SaveOutcome::Stopped, "stopped; nothing was written");
  if (!converted.ok()) {
    if (std::string fault = TemporaryWriteFault(converted, temp->folder()); !fault.empty())
      return Failed(SaveOutcome::ConversionFailed, std::move(fault));
    return MediaFailed(SaveOutcome::ConversionFailed, converted);
  }
  // A file rewritten while it was read gives a sound that is neither the old
  // one nor the new one.
  if (!sound.Unchanged())
    return Failed(SaveOutcome::SoundChanged, "the file changed while it was converted; nothing was written");

  const auto waveSize = temp->WrittenSize();
  if (!waveSize || *waveSize == 0) {
    return Failed(SaveOutcome::EmptyExport, waveSize ? "the exported sound is empty"
                                                     : "cannot measure the temporary WAVE file in " +
                                                           temp->folder() + ": " +
                                                           filesafe::ErrnoText(waveSize.error()));
  }

  // The database's slices are written from the temporary file, so memory
  // holds neither the WAVE nor the database.
  const auto existing = output->mayReplace ? palmdb::ExistingFile::Replace : palmdb::ExistingFile::Keep;
  const auto written =
      sounddb::WriteSoundPrc(output->path, palmdb::WritePiece::FromFile(temp->fd(), 0, *waveSize), existing);
  if (!written) {
    std::unexpected<SaveFailure> failed = Failed(SaveOutcome::WriteFailed, AboutFile(output->path, written.error()));
    failed.error().output = output->path;
    return failed;
  }
  return SavedDatabase{output->path};
}

}  // namespace soundexport
