// Fuzz target for the media layer over FFmpeg: each input is opened from
// memory as a sound source and measured; a span of at most a second from its
// middle is read, and a short span from its start is exported as a WAVE file
// into a file that lives in memory only. Reads must stay inside their spans
// and buffers, and an export that succeeds must hold exactly the samples its
// header promises; anything else aborts with what went wrong. Built with the
// count check (as scripts/fuzz.sh and the test build do), the source's length
// must also equal what a full decode of the same bytes yields. Work is capped
// so that each input takes little time and memory whatever it claims.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/decoded_source.h"
#include "media/media_services.h"
#include "media/sound_movie.h"
#include "media/sound_source.h"
#include "media/wave_export.h"

namespace {

// At most this many frames are read from a span (and never more than a
// second of sound).
constexpr std::int64_t kMaxReadFrames = 48'000;
// Frames read at a time.
constexpr std::size_t kBlockFrames = 4096;
// The export covers at most this many frames, and only when its output (at
// 11025 Hz) stays within a second.
constexpr std::int64_t kMaxExportFrames = 4096;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_media: %s\n", what);
  std::abort();
}

// The export's output: a file in memory, made once and emptied by each export.
int OutputFile() {
  static const int fd = ::memfd_create("fuzz-wave", MFD_CLOEXEC);
  return fd;
}

void ReadSpan(media::SoundSource& source, std::int64_t start, std::int64_t count) {
  if (source.BeginSpan(start, count) != media::noErr) return;
  const auto channels = static_cast<std::size_t>(source.Channels());
  std::vector<float> block(kBlockFrames * channels);
  std::int64_t total = 0;
  // Every turn reads at least one frame of a bounded span, or stops.
  for (;;) {
    const auto got = source.Read(block);
    if (!got || *got == 0) break;
    if (*got > kBlockFrames) Fail("Read wrote past its buffer");
    total += static_cast<std::int64_t>(*got);
    if (total > count) Fail("Read gave more frames than the span holds");
  }
}

void Export(media::SoundSource& source, std::int64_t frames) {
  const int fd = OutputFile();
  if (fd < 0) return;
  const std::int64_t samples = media::WaveSampleCount(frames, source.Rate());
  if (samples > media::kWaveRate) return;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (media::ExportWave(source, 0, frames, path) != media::noErr) return;
  struct stat status{};
  if (::fstat(fd, &status) != 0) Fail("cannot measure the exported file");
  if (status.st_size != static_cast<off_t>(media::kWaveHeaderBytes) + 2 * samples)
    Fail("the exported file does not hold the samples its header promises");
  std::array<char, 12> head{};
  if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
      std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
    Fail("the exported file is not a RIFF WAVE file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Quiets FFmpeg's log: damaged inputs make the decoders talk.
  static const bool started = media::StartMediaServices().has_value();
  if (!started) Fail("FFmpeg's libraries do not match the build");

  auto opened = media::OpenDecodedSourceFromMemory(std::vector<std::uint8_t>(data, data + size));
  if (!opened) return 0;
  std::unique_ptr<media::SoundSource> source = std::move(*opened);
  const std::int32_t rate = source->Rate();
  const std::int32_t channels = source->Channels();
  const std::int64_t frames = source->Frames();
  if (rate <= 0 || channels < 1 || channels > media::kMaxSourceChannels || frames < 0)
    Fail("the source's rate, channels or length is out of range");
  if (frames == 0) return 0;

  const std::int64_t span = std::min({frames, std::int64_t{rate}, kMaxReadFrames});
  ReadSpan(*source, (frames - span) / 2, span);
  Export(*source, std::min(frames, kMaxExportFrames));
  return 0;
}
