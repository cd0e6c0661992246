#include "media/wave_export.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "media/sound_source.h"
#include "ffmpeg/mono_resampler.h"
#include "wave_writer.h"

namespace media {
namespace {

// Frames read from the source at a time.
constexpr std::size_t kBlockFrames = 8192;
// Progress reports come no closer together than this.
constexpr std::chrono::milliseconds kProgressInterval{250};

// The mean of each frame's channels. Two equal channels give the same value
// back exactly, and a mean never leaves the range of its channels.
void MixDown(std::span<const float> frames, std::size_t channels, std::span<float> mono) {
  const std::size_t count = mono.size();
  if (channels == 1) {
    std::copy_n(frames.begin(), count, mono.begin());
  } else if (channels == 2) {
    for (std::size_t i = 0; i < count; ++i) mono[i] = (frames[2 * i] + frames[2 * i + 1]) * 0.5f;
  } else {
    const auto divisor = static_cast<float>(channels);
    for (std::size_t i = 0; i < count; ++i) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
      mono[i] = sum / divisor;
    }
  }
}

class OutputSamples {
 public:
  OutputSamples(WaveWriter& writer, std::int64_t total, ExportShaping* shaping)
      : writer_(writer), total_(total), shaping_(shaping) {}

  // Writes what fits of `samples` in the length the header promised.
  OSErr Put(std::span<const float> samples) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), total_ - written_));
    const std::span<const float> kept = samples.first(n);
    pcm_.resize(n);
    if (shaping_ == nullptr || shaping_->gain == 1.0) {
      for (std::size_t i = 0; i < n; ++i) pcm_[i] = ToPcm16(kept[i]);
    } else {
      const auto gain = static_cast<float>(shaping_->gain);
      for (std::size_t i = 0; i < n; ++i) {
        const float scaled = kept[i] * gain;
        // Past what 16 bits hold: above 32767/32768 or below -1.
        if (scaled > 32767.0f / 32768.0f || scaled < -1.0f) ++shaping_->clipped;
        pcm_[i] = ToPcm16(scaled);
      }
    }
    if (shaping_ != nullptr && shaping_->observe) shaping_->observe(kept);
    written_ += static_cast<std::int64_t>(n);
    return writer_.Write(pcm_);
  }
  // Silence up to the promised length.
  OSErr Complete() {
    const std::vector<float> silence(kBlockFrames, 0.0f);
    while (written_ < total_) {
      if (const OSErr err = Put(silence); err != noErr) return err;
    }
    return noErr;
  }

 private:
  WaveWriter& writer_;
  std::int64_t total_;
  ExportShaping* shaping_;
  std::int64_t written_ = 0;
  std::vector<std::int16_t> pcm_;
};

}  // namespace

std::int64_t WaveSampleCount(std::int64_t frames, std::int32_t rate) {
  if (frames <= 0 || rate <= 0) return 0;
  // Split so that no product overflows: the remainder is below the rate.
  const std::int64_t whole = frames / rate;
  const std::int64_t rest = frames % rate;
  return whole * kWaveRate + (rest * kWaveRate * 2 + rate) / (2 * static_cast<std::int64_t>(rate));
}

namespace {

// Opens the writer for the given number of samples, once the span is ready.
using OpenWriter = std::function<OSErr(WaveWriter&, std::uint64_t samples)>;

OSErr ExportThrough(WaveWriter& writer, SoundSource& source, std::int64_t start, std::int64_t frames,
                    const OpenWriter& open, const ProgressFn& progress, ExportShaping* shaping, const StopFn& stop) {
  if (frames <= 0) return emptySelection;
  const std::int32_t rate = source.Rate();
  const auto channels = static_cast<std::size_t>(source.Channels());
  const std::int64_t total = WaveSampleCount(frames, rate);

  MonoResampler resampler;
  if (const OSErr err = resampler.Open(rate, kWaveRate); err != noErr) return err;
  if (const OSErr err = source.BeginSpan(start, frames); err != noErr) return err;
  if (const OSErr err = open(writer, static_cast<std::uint64_t>(total)); err != noErr) return err;
  OutputSamples output(writer, total, shaping);

  std::vector<float> block(kBlockFrames * channels);
  std::vector<float> mono(kBlockFrames);
  std::vector<float> resampled;
  std::int64_t read = 0;
  auto lastReport = std::chrono::steady_clock::now();
  // Bounded: every turn reads at least one frame of a span of `frames`.
  while (read < frames) {
    if (stop && stop()) return userCanceledErr;
    auto got = source.Read(block);
    if (!got) return got.error();
    if (*got == 0) break;
    read += static_cast<std::int64_t>(*got);
    MixDown(std::span(block).first(*got * channels), channels, std::span(mono).first(*got));
    resampled.clear();
    if (const OSErr err = resampler.Process(std::span(mono).first(*got), resampled); err != noErr) return err;
    if (const OSErr err = output.Put(resampled); err != noErr) return err;
    if (progress) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastReport >= kProgressInterval) {
        lastReport = now;
        progress(static_cast<double>(read) / static_cast<double>(frames));
      }
    }
  }
  if (read == 0) return badDataErr;

  // What the resampler still holds, then silence where a damaged file ended
  // before the span did.
  for (int round = 0; round < 4; ++round) {
    resampled.clear();
    if (const OSErr err = resampler.Process({}, resampled); err != noErr) return err;
    if (resampled.empty()) break;
    if (const OSErr err = output.Put(resampled); err != noErr) return err;
  }
  if (const OSErr err = output.Complete(); err != noErr) return err;
  if (const OSErr err = writer.Close(); err != noErr) return err;
  if (progress) progress(1.0);
  return noErr;
}

MediaError Export(SoundSource& source, std::int64_t start, std::int64_t frames, const OpenWriter& open,
                  const ProgressFn& progress, ExportShaping* shaping = nullptr, const StopFn& stop = {}) {
  WaveWriter writer;
  const OSErr err = ExportThrough(writer, source, start, frames, open, progress, shaping, stop);
  return {err, err == writErr ? writer.Failure() : std::string()};
}

}  // namespace

MediaError ExportWave(SoundSource& source, std::int64_t start, std::int64_t frames, const std::string& outPath,
                      const ProgressFn& progress) {
  return Export(
      source, start, frames,
      [&outPath](WaveWriter& writer, std::uint64_t samples) { return writer.Create(outPath, samples); }, progress);
}

MediaError ExportWave(SoundSource& source, std::int64_t start, std::int64_t frames, int outFd,
                      const ProgressFn& progress, ExportShaping* shaping, const StopFn& stop) {
  return Export(
      source, start, frames,
      [outFd](WaveWriter& writer, std::uint64_t samples) { return writer.Adopt(outFd, samples); }, progress,
      shaping, stop);
}

}  // namespace media
