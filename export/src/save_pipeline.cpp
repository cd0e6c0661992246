#include "soundexport/save_pipeline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "media/sound_movie.h"
#include "media/still_image.h"
#include "soundexport/names.h"
#include "soundexport/sound_prc.h"
#include "soundexport/temp_file.h"

namespace soundexport {

SaveMessage NoFileMessage() {
  return {"Choose a sound file before saving.", "No Sound File Selected", MessageIcon::None};
}
SaveMessage TooLongMessage() {
  return {"The selection is too long for a Palm sound database: at most 48:19.8 can be saved.",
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
SaveMessage DoneMessage() {
  return {"The sound was successfully converted.", "Done", MessageIcon::Information};
}

namespace {

// Reads the whole file; nullopt when it cannot be opened or measured, or is empty.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("cannot open the exported sound: ") + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 1) {
    why = "the exported sound is empty";
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // Reads until the buffer is full or the file ends; a file that shrank
  // meanwhile yields what is there.
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  if (data.empty()) {
    why = "the exported sound is empty";
    return std::nullopt;
  }
  return data;
}

}  // namespace

SaveOutcome OnSavePrc(const SaveRequest& request, SaveUi& ui) {
  if (!request.fileLoaded) {
    ui.ShowMessage(NoFileMessage());
    return SaveOutcome::NoFile;
  }
  const std::string justName = JustName(request.fileName);

  if (media::IsStillImage(request.path)) {
    ui.Explain(SaveOutcome::StillImage, "still images are not converted");
    return SaveOutcome::StillImage;
  }
  std::unique_ptr<media::Movie> movie;
  if (const media::OSErr err = media::OpenMovieFile(request.path, movie); err != media::noErr) {
    ui.Explain(SaveOutcome::NotAMovie, std::string(media::ResultText(err)));
    return SaveOutcome::NotAMovie;
  }
  if (const media::SoundMedia* sound = movie->GetSoundMedia();
      request.lengthMs && sound != nullptr &&
      media::MediaLengthMs(sound->duration, sound->timeScale) != *request.lengthMs) {
    ui.ShowMessage(SoundChangedMessage());
    return SaveOutcome::SoundChanged;
  }
  // The span is taken as it stands; end - start wraps like 32-bit arithmetic.
  const auto spanMs = static_cast<std::int32_t>(static_cast<std::uint32_t>(request.endMs) -
                                                static_cast<std::uint32_t>(request.startMs));
  media::CopyMovieSelection(*movie, request.startMs, spanMs);

  // Refused before the user picks an output, so nothing is touched.
  if (media::ExpectedWaveBytes(*movie) > kMaxWaveBytes) {
    ui.ShowMessage(TooLongMessage());
    return SaveOutcome::TooLong;
  }

  const std::optional<std::string> outputPath = ui.AskOutputPath(justName);
  if (!outputPath) return SaveOutcome::Cancelled;

  std::string why;
  std::optional<TempFile> temp = TempFile::Create("QVX", &why);
  if (!temp) {
    ui.Explain(SaveOutcome::NoTempFile, why);
    ui.ShowMessage(NoTempFileMessage());
    return SaveOutcome::NoTempFile;
  }

  const media::OSErr converted = media::ConvertMovieToFile(
      *movie, temp->path(), [&ui](double fraction) { ui.Progress(fraction); });
  movie.reset();
  if (converted != media::noErr) {
    ui.Explain(SaveOutcome::ConversionFailed, std::string(media::ResultText(converted)));
    ui.ShowMessage(ConversionFailedMessage());
    return SaveOutcome::ConversionFailed;
  }

  std::optional<std::vector<std::uint8_t>> wave = ReadWholeFile(temp->path(), why);
  temp->Remove();
  if (!wave) {
    ui.Explain(SaveOutcome::EmptyExport, why);
    return SaveOutcome::EmptyExport;
  }
  if (wave->size() > kMaxWaveBytes) {
    ui.ShowMessage(TooLongMessage());
    return SaveOutcome::TooLong;
  }

  if (!WriteSoundPrc(*outputPath, *wave, &why)) {
    ui.Explain(SaveOutcome::WriteFailed, why);
    ui.ShowMessage(WriteFailedMessage());
    return SaveOutcome::WriteFailed;
  }
  ui.ShowMessage(DoneMessage());
  return SaveOutcome::Done;
}

}  // namespace soundexport
