// Rendering about three minutes of MIDI music and saving it as WAVE: through
// the MIDI source and the WAVE export, against the fluidsynth command line
// rendering the same file with the same soundfont at the same rate, in the
// same run. The ratio of the two is printed at the end.
//
// The music is freedoom_d_e4m4.mid from the shared samples when it is there
// (2 min 36 s, 12 tracks, five tempo changes), else a generated three-minute
// file of four voices.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "media/midi_source.h"
#include "media/wave_export.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
  fs::path dir;
  std::string music;
  std::string soundfont;
};

void PutVlq(std::vector<std::uint8_t>& out, std::uint32_t v) {
  int shift = 21;
  while (shift > 0 && (v >> shift) == 0) shift -= 7;
  for (; shift > 0; shift -= 7) out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> shift) & 0x7F)));
  out.push_back(static_cast<std::uint8_t>(v & 0x7F));
}

// Three minutes at 120 BPM: four channels (piano, strings, bass, drums)
// playing eighth notes.
std::vector<std::uint8_t> GeneratedMusic() {
  std::vector<std::uint8_t> track;
  auto put = [&track](std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) track.push_back(b);
  };
  const std::uint8_t programs[] = {0, 48, 33};
  for (std::uint8_t ch = 0; ch < 3; ++ch) put({0x00, static_cast<std::uint8_t>(0xC0 | ch), programs[ch]});
  const int eighths = 3 * 60 * 4;  // 4 eighth notes a second at 120 BPM
  for (int i = 0; i < eighths; ++i) {
    const auto key = static_cast<std::uint8_t>(60 + (i * 7) % 12);
    const std::uint8_t on[][3] = {{0x90, key, 90},
                                  {0x91, static_cast<std::uint8_t>(key - 12), 70},
                                  {0x92, static_cast<std::uint8_t>(36 + i % 5), 100},
                                  {0x99, static_cast<std::uint8_t>(i % 2 ? 38 : 36), 100}};
    for (const auto& e : on) {
      PutVlq(track, 0);
      put({e[0], e[1], e[2]});
    }
    for (std::size_t n = 0; n < 4; ++n) {
      PutVlq(track, n == 0 ? 240 : 0);  // an eighth note at 480 ticks a quarter
      put({static_cast<std::uint8_t>(on[n][0] - 0x10), on[n][1], 0});
    }
  }
  put({0x00, 0xFF, 0x2F, 0x00});
  std::vector<std::uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(track.size() >> shift));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

const Setup& TheSetup() {
  static const Setup setup = [] {
    Setup s;
    std::string templ = (fs::temp_directory_path() / "quavette-midi-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) s.dir = templ;
    const fs::path shared = QUAVETTE_SHARED_DIR "/samples/midi/freedoom_d_e4m4.mid";
    if (fs::exists(shared)) {
      s.music = shared.string();
    } else {
      s.music = (s.dir / "generated.mid").string();
      const auto bytes = GeneratedMusic();
      std::ofstream(s.music, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const char* named = std::getenv("QUAVETTE_SOUNDFONT");
    s.soundfont = named != nullptr && *named != '\0' ? named : media::kDefaultSoundfonts[0];
    return s;
  }();
  return setup;
}

// Mean wall and processor time of an iteration, for the ratio.
double sourceSeconds = 0;
double commandSeconds = 0;
double sourceCpuSeconds = 0;
double commandCpuSeconds = 0;

// Processor time of the child processes that ended so far.
double ChildCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void MidiSourceToWave(benchmark::State& state) {
  const Setup& s = TheSetup();
  const std::string out = (s.dir / "source.wav").string();
  for (auto _ : state) {
    auto opened = media::OpenMidiSource(s.music);
    if (!opened) {
      state.SkipWithError(opened.error().why.c_str());
      return;
    }
    std::unique_ptr<media::SoundSource> source = std::move(*opened);
    if (media::ExportWave(*source, 0, source->Frames(), out) != media::noErr) {
      state.SkipWithError("the export failed");
      return;
    }
    state.counters["music_s"] = static_cast<double>(source->Frames()) / source->Rate();
  }
  state.counters["wave_bytes"] = static_cast<double>(fs::file_size(out));
}

void FluidsynthCommandLine(benchmark::State& state) {
  const Setup& s = TheSetup();
  const std::string out = (s.dir / "command.wav").string();
  const std::string command =
      "fluidsynth -ni -q -F '" + out + "' -r 22050 '" + s.soundfont + "' '" + s.music + "' >/dev/null 2>&1";
  if (std::system("fluidsynth --version >/dev/null 2>&1") != 0) {
    state.SkipWithError("no fluidsynth command line");
    return;
  }
  const double cpuBefore = ChildCpuSeconds();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("fluidsynth failed");
      return;
    }
  }
  commandCpuSeconds = (ChildCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
  // 16-bit stereo at 22050 Hz after a 44-byte header.
  state.counters["music_s"] = static_cast<double>(fs::file_size(out) - 44) / 4 / 22050;
  state.counters["wave_bytes"] = static_cast<double>(fs::file_size(out));
}

// Reaching the last second of the music: BeginSpan renders everything before
// it again (what the preview waits for when it starts near the end).
void LastSecondAlone(benchmark::State& state) {
  const Setup& s = TheSetup();
  auto opened = media::OpenMidiSource(s.music);
  if (!opened) {
    state.SkipWithError(opened.error().why.c_str());
    return;
  }
  std::unique_ptr<media::SoundSource> source = std::move(*opened);
  std::vector<float> buffer(static_cast<std::size_t>(source->Rate() * source->Channels()));
  for (auto _ : state) {
    source->BeginSpan(source->Frames() - source->Rate(), source->Rate());
    while (source->Read(buffer).value_or(0) > 0) {
    }
  }
}

// Keeps each benchmark's mean wall time for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (run.benchmark_name().starts_with("MidiSourceToWave")) {
        sourceSeconds = seconds;
        sourceCpuSeconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      }
      if (run.benchmark_name().starts_with("FluidsynthCommandLine")) commandSeconds = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

BENCHMARK(MidiSourceToWave)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(FluidsynthCommandLine)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(LastSecondAlone)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (sourceSeconds > 0 && commandSeconds > 0 && commandCpuSeconds > 0)
    std::printf("%s\n  MIDI source + WAVE export: %.2f s (processor %.2f s)\n"
                "  fluidsynth command line:   %.2f s (processor %.2f s)\n"
                "  ratio: %.2f wall, %.2f processor\n",
                TheSetup().music.c_str(), sourceSeconds, sourceCpuSeconds, commandSeconds, commandCpuSeconds,
                sourceSeconds / commandSeconds, sourceCpuSeconds / commandCpuSeconds);
  std::error_code ec;
  fs::remove_all(TheSetup().dir, ec);
  benchmark::Shutdown();
  return 0;
}
