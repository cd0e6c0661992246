#include "media/wave_export.h"

#include <algorithm>
#include <chrono>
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
  OutputSamples(WaveWriter& writer, std::int64_t total) : writer_(writer), total_(total) {}

  // Writes what fits of `samples` in the length the header promised.
  OSErr Put(std::span<const float> samples) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), total_ - written_));
    pcm_.resize(n);
    for (std::size_t i = 0; i < n; ++i) pcm_[i] = ToPcm16(samples[i]);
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

OSErr ExportWave(SoundSource& source, std::int64_t start, std::int64_t frames, const std::string& outPath,
                 const ProgressFn& progress) {
  if (frames <= 0) return emptySelection;
  const std::int32_t rate = source.Rate();
  const auto channels = static_cast<std::size_t>(source.Channels());
  const std::int64_t total = WaveSampleCount(frames, rate);

  MonoResampler resampler;
  if (const OSErr err = resampler.Open(rate, kWaveRate); err != noErr) return err;
  if (const OSErr err = source.BeginSpan(start, frames); err != noErr) return err;
  WaveWriter writer;
  if (const OSErr err = writer.Create(outPath, static_cast<std::uint64_t>(total)); err != noErr) return err;
  OutputSamples output(writer, total);

  std::vector<float> block(kBlockFrames * channels);
  std::vector<float> mono(kBlockFrames);
  std::vector<float> resampled;
  std::int64_t read = 0;
  auto lastReport = std::chrono::steady_clock::now();
  // Bounded: every turn reads at least one frame of a span of `frames`.
  while (read < frames) {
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

}  // namespace media
