// Media layer benchmarks: converting ten minutes of MP3 and FLAC (and the
// ffmpeg command line doing the same, in the same run), measuring an hour of
// MP3 without a length header, reaching a span in the middle of it, and the
// resampler's quality figures as counters.
//
// The sound files are made in /tmp/quavette-bench on the first run (an hour
// of MP3 takes a minute or two to encode) and kept for later runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "media/decoded_source.h"
#include "media/media_services.h"
#include "media/sound_movie.h"
#include "media/sound_source.h"
#include "media/wave_export.h"
#include "mono_resampler.h"

namespace {

const std::string kDir = "/tmp/quavette-bench";

// Music-like stereo: two tones with slow tremolo and vibrato and a little
// noise, so that the encoders work as on real sound.
const std::string kSignal =
    "aevalsrc=exprs='0.3*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.5*t))+0.2*sin(2*PI*330*t+sin(2*PI*3*t))"
    "+0.05*(random(0)-0.5)|0.3*sin(2*PI*277*t)*(0.6+0.4*sin(2*PI*0.7*t))+0.2*sin(2*PI*415*t)"
    "+0.05*(random(1)-0.5)':s=44100";

std::string Ensure(const std::string& name, const std::string& ffmpegArgs) {
  const std::string path = kDir + "/" + name;
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(kDir);
  std::fprintf(stderr, "making %s ...\n", path.c_str());
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpegArgs + " '" + path + ".part' && mv '" +
                              path + ".part' '" + path + "'";
  if (std::system(command.c_str()) != 0) return {};
  return path;
}

std::string TenMinuteMp3() {
  return Ensure("ten.mp3", "-f lavfi -i \"" + kSignal + ":d=600\" -c:a libmp3lame -b:a 192k -f mp3");
}
std::string TenMinuteFlac() { return Ensure("ten.flac", "-i " + TenMinuteMp3() + " -c:a flac -f flac"); }
std::string HourMp3WithoutHeader() {
  return Ensure("sixty-noxing.mp3", "-f lavfi -i \"" + kSignal + ":d=3600\" -c:a libmp3lame -b:a 128k -write_xing 0 -f mp3");
}

void Convert(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("could not make the input");
    return;
  }
  for (auto _ : state) {
    auto movie = media::OpenSoundFile(path);
    const media::MediaError err = movie ? media::ConvertMovieToFile(**movie, kDir + "/out.wav") : movie.error();
    if (!err.ok()) state.SkipWithError("conversion failed");
  }
}

void Ffmpeg(benchmark::State& state, const std::string& path) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + path +
                              "' -ac 1 -ar 11025 -c:a pcm_s16le '" + kDir + "/ffmpeg-out.wav'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
}

void BM_ConvertMp3(benchmark::State& state) { Convert(state, TenMinuteMp3()); }
void BM_FfmpegCliMp3(benchmark::State& state) { Ffmpeg(state, TenMinuteMp3()); }
void BM_ConvertFlac(benchmark::State& state) { Convert(state, TenMinuteFlac()); }
void BM_FfmpegCliFlac(benchmark::State& state) { Ffmpeg(state, TenMinuteFlac()); }
BENCHMARK(BM_ConvertMp3)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FfmpegCliMp3)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ConvertFlac)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FfmpegCliFlac)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

std::int64_t HourFrames(bool countByDecoding) {
  const auto source = media::OpenDecodedSource(HourMp3WithoutHeader(), {.countByDecoding = countByDecoding});
  if (!source) return -1;
  return (*source)->Frames();
}

void BM_LengthHourMp3(benchmark::State& state) {
  std::int64_t frames = 0;
  for (auto _ : state) frames = HourFrames(false);
  state.counters["frames"] = static_cast<double>(frames);
}
void BM_LengthHourMp3ByFullDecode(benchmark::State& state) {
  std::int64_t frames = 0;
  for (auto _ : state) frames = HourFrames(true);
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_LengthHourMp3)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Opening the hour as a file not seen before: the count of its length (and
// the index of its samples) in one pass. A new modification time each turn
// keeps the process's cache of counts from answering.
void BM_FirstOpenHourMp3(benchmark::State& state) {
  const std::string path = HourMp3WithoutHeader();
  std::int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now(), ignored);
    state.ResumeTiming();
    const auto source = media::OpenDecodedSource(path);
    if (!source) state.SkipWithError("open failed");
    frames = source ? (*source)->Frames() : -1;
  }
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_FirstOpenHourMp3)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_LengthHourMp3ByFullDecode)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// From the start of a span 30 minutes into the hour to its first buffer.
void BM_FirstBufferAt30MinutesOfHourMp3(benchmark::State& state) {
  auto opened = media::OpenDecodedSource(HourMp3WithoutHeader());
  if (!opened) {
    state.SkipWithError("open failed");
    return;
  }
  std::unique_ptr<media::SoundSource> source = std::move(*opened);
  std::vector<float> buffer(4096 * static_cast<std::size_t>(source->Channels()));
  std::int64_t start = std::int64_t{44100} * 1800;
  for (auto _ : state) {
    source->BeginSpan(start, 44100);
    if (!source->Read(buffer)) state.SkipWithError("read failed");
    start += 4410;  // a new place each time, so nothing is left over from the last
  }
}
BENCHMARK(BM_FirstBufferAt30MinutesOfHourMp3)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// ---- Resampler quality: -6 dBFS sines, 2 s of 44.1 kHz float, to 11025 Hz.

class ToneSource final : public media::SoundSource {
 public:
  explicit ToneSource(std::vector<float> samples) : samples_(std::move(samples)) {}
  std::int32_t Rate() const override { return 44100; }
  std::int32_t Channels() const override { return 1; }
  std::int64_t Frames() const override { return static_cast<std::int64_t>(samples_.size()); }
  std::string_view CodecName() const override { return "tone"; }
  media::OSErr BeginSpan(std::int64_t start, std::int64_t) override {
    at_ = static_cast<std::size_t>(start);
    return media::noErr;
  }
  std::expected<std::size_t, media::OSErr> Read(std::span<float> out) override {
    const std::size_t n = std::min(out.size(), samples_.size() - at_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(at_), n, out.begin());
    at_ += n;
    return n;
  }

 private:
  std::vector<float> samples_;
  std::size_t at_ = 0;
};

const double kAmplitude = std::pow(10.0, -6.0 / 20);

std::vector<float> Tone(double hz) {
  std::vector<float> tone(88200);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<float>(kAmplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 44100));
  return tone;
}

// The 11025 Hz output for a tone: through the whole export (soxr), or through
// libswresample's own engine with the fallback settings.
std::vector<double> Resampled(double hz, bool soxr) {
  std::vector<double> out;
  if (soxr) {
    ToneSource source(Tone(hz));
    const std::string path = kDir + "/tone.wav";
    std::filesystem::create_directories(kDir);
    if (media::ExportWave(source, 0, source.Frames(), path) != media::noErr) return out;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                              (static_cast<std::uint8_t>(bytes[i + 1]) << 8)) /
                    32768.0);
    return out;
  }
  media::MonoResampler resampler;
  if (resampler.Open(44100, 11025, false) != media::noErr) return out;
  std::vector<float> result;
  const std::vector<float> tone = Tone(hz);
  resampler.Process(tone, result);
  resampler.Process({}, result);
  for (float s : result) out.push_back(media::ToPcm16(s) / 32768.0);
  return out;
}

struct Fit {
  double amplitude = 0;  // of the tone at the frequency asked
  double residual = 0;   // RMS of everything else
  double rms = 0;        // RMS of all of it
};

// Least-squares fit of a sine at hz over the middle of the output (a quarter
// second in from each end, away from the filter's edges).
Fit FitTone(const std::vector<double>& y, double hz) {
  const std::size_t from = 2756, to = y.size() > 2 * from ? y.size() - from : from;
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0, yy = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / 11025;
    const double s = std::sin(w), c = std::cos(w);
    ss += s * s, cc += c * c, sc += s * c, ys += y[i] * s, yc += y[i] * c, yy += y[i] * y[i];
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double res = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / 11025;
    res += std::pow(y[i] - a * std::sin(w) - b * std::cos(w), 2);
  }
  const auto n = static_cast<double>(to - from);
  return {std::hypot(a, b), std::sqrt(res / n), std::sqrt(yy / n)};
}

void Quality(benchmark::State& state, bool soxr) {
  for (auto _ : state) {
    for (double hz : {100.0, 1000.0, 3000.0, 4500.0, 5000.0, 5200.0}) {
      const Fit fit = FitTone(Resampled(hz, soxr), hz);
      state.counters["gain_" + std::to_string(static_cast<int>(hz)) + "Hz_dB"] = 20 * std::log10(fit.amplitude / kAmplitude);
    }
    for (double hz : {5600.0, 5800.0, 6000.0, 9000.0}) {
      const Fit fit = FitTone(Resampled(hz, soxr), 11025 - hz);
      state.counters["alias_" + std::to_string(static_cast<int>(hz)) + "Hz_dB"] =
          20 * std::log10(std::max(fit.rms, 1e-12) / (kAmplitude / std::numbers::sqrt2));
    }
    for (double hz : {1000.0, 5000.0}) {
      const Fit fit = FitTone(Resampled(hz, soxr), hz);
      state.counters["snr_" + std::to_string(static_cast<int>(hz)) + "Hz_dB"] =
          20 * std::log10((fit.amplitude / std::numbers::sqrt2) / fit.residual);
    }
  }
}
void BM_QualitySoxr(benchmark::State& state) { Quality(state, true); }
void BM_QualitySwrFallback(benchmark::State& state) { Quality(state, false); }
BENCHMARK(BM_QualitySoxr)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QualitySwrFallback)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  (void)media::StartMediaServices();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
