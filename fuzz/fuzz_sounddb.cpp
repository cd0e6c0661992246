// Fuzz target for the sound database reader: each input is read as a sound
// database from memory and from a file, as `extract` reads it, and opened as
// a sound, as every command that takes a sound does. The two reads must
// agree, and what is read must be a RIFF WAVE file no longer than the slices
// can hold; anything else aborts with what went wrong. A sound that opens is
// converted, and must hold the bytes promised for it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/media_services.h"
#include "media/sound_movie.h"
#include "sounddb/sound_database.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_sounddb: %s\n", what);
  std::abort();
}

// The input as a file: a file in memory, made once and rewritten for each input.
std::string InputPath(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("fuzz-sounddb", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return {};
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) return {};
    done += static_cast<std::size_t>(wrote);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Quiets FFmpeg's log: damaged inputs make the decoders talk.
  static const bool started = media::StartMediaServices().has_value();
  if (!started) Fail("FFmpeg's libraries do not match the build");

  const auto fromMemory = sounddb::ReadSoundDatabaseImage(std::span(data, size));
  const std::string path = InputPath(data, size);
  if (path.empty()) return 0;
  const auto fromFile = sounddb::ReadSoundDatabase(path);
  if (fromMemory.has_value() != fromFile.has_value()) Fail("reading from memory and from a file disagree");
  if (fromMemory) {
    if (fromMemory->wave != fromFile->wave || fromMemory->name != fromFile->name)
      Fail("reading from memory and from a file give different sounds");
    const auto& wave = fromMemory->wave;
    if (wave.size() < 12 || wave.size() > sounddb::kMaxWaveBytes) Fail("the stored sound's size is out of range");
    if (std::memcmp(wave.data(), "RIFF", 4) != 0 || std::memcmp(wave.data() + 8, "WAVE", 4) != 0)
      Fail("the stored sound is not a RIFF WAVE file");
  }

  // Opened as a sound with a short span from its start, as `convert` opens
  // it: whatever the content, a result and no fault; what is converted holds
  // exactly the bytes that were promised for it.
  auto opened = media::OpenSoundFile(path);
  if (!opened) return 0;
  const std::unique_ptr<media::Movie> movie = std::move(*opened);
  media::CopyMovieSelection(*movie, 0, 250);
  static const int out = ::memfd_create("fuzz-sounddb-wave", MFD_CLOEXEC);
  if (out < 0 || ::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0) return 0;
  if (!media::ConvertMovieToFile(*movie, out).ok()) return 0;
  if (static_cast<std::uint64_t>(::lseek(out, 0, SEEK_CUR)) != media::ExpectedWaveBytes(*movie))
    Fail("the converted span does not hold the bytes promised for it");
  return 0;
}
