// Helpers for the media tests: the generated fixture files, WAVE files
// written from code, whole-span reads through a sound source, and a source
// made of samples held in memory.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <cstdlib>

#include "media/media_services.h"
#include "media/sound_movie.h"
#include "media/sound_source.h"
#include "support/span_reader.h"
#include "support/test_files.h"

namespace mediatest {

inline std::string Fixture(const std::string& name) { return std::string(MEDIA_FIXTURES) + "/" + name; }

// Starts the media services once for each suite, and gives each test a
// scratch folder of its own (tests run in parallel), removed at its end.
class MediaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(media::StartMediaServices()); }
  std::string Scratch(const std::string& name) const { return scratch_ / name; }

 private:
  testsupport::ScratchDir scratch_;
};

// Whole-file reads and writes, and little-endian bytes: the shared helpers.
inline std::vector<std::uint8_t> ReadBytes(const std::string& path) { return testsupport::ReadFile(path); }
inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  testsupport::WriteFile(path, bytes);
}
using testsupport::PutLe;

using testsupport::WaveBytes;

inline void WriteWave16(const std::string& path, std::uint32_t rate, std::uint16_t channels,
                        const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> data;
  for (std::int16_t s : samples) PutLe(data, static_cast<std::uint16_t>(s), 2);
  WriteBytes(path, WaveBytes(1, rate, channels, data, 16));
}

inline void WriteWaveFloat(const std::string& path, std::uint32_t rate, const std::vector<float>& samples) {
  std::vector<std::uint8_t> data;
  for (float s : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &s, 4);
    PutLe(data, bits, 4);
  }
  WriteBytes(path, WaveBytes(3, rate, 1, data, 32));
}

// The 16-bit samples after a 44-byte header.
inline std::vector<std::int16_t> WaveSamples(const std::vector<std::uint8_t>& file) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = 44; i + 1 < file.size(); i += 2)
    samples.push_back(static_cast<std::int16_t>(file[i] | (file[i + 1] << 8)));
  return samples;
}

using testsupport::ReadSpan;

// A source of samples held in memory; it may stop short of its stated length,
// as a damaged file does. With twins set it makes twins of itself, which
// fail every span from twinsFailFrom on, when that is set.
class MemorySource final : public media::SoundSource {
 public:
  MemorySource(std::int32_t rate, std::int32_t channels, std::vector<float> samples, std::int64_t statedFrames = -1,
               bool twins = false, std::int64_t twinsFailFrom = -1)
      : rate_(rate), channels_(channels), samples_(std::move(samples)),
        frames_(statedFrames >= 0 ? statedFrames : static_cast<std::int64_t>(samples_.size()) / channels),
        twins_(twins), twinsFailFrom_(twinsFailFrom) {}
  std::unique_ptr<media::SoundSource> Twin() const override {
    if (!twins_) return nullptr;
    auto twin = std::make_unique<MemorySource>(rate_, channels_, samples_, frames_, true, twinsFailFrom_);
    twin->failFrom_ = twinsFailFrom_;
    return twin;
  }
  bool ReadsAheadWell() const override { return true; }
  std::int32_t Rate() const override { return rate_; }
  std::int32_t Channels() const override { return channels_; }
  std::int64_t Frames() const override { return frames_; }
  std::string_view CodecName() const override { return "memory"; }
  media::OSErr BeginSpan(std::int64_t start, std::int64_t count) override {
    if (failFrom_ >= 0 && start >= failFrom_) return media::badDataErr;
    const auto held = static_cast<std::int64_t>(samples_.size()) / channels_;
    cursor_ = std::clamp<std::int64_t>(start, 0, held);
    end_ = std::clamp<std::int64_t>(start + count, cursor_, held);
    return media::noErr;
  }
  std::expected<std::size_t, media::OSErr> Read(std::span<float> out) override {
    const auto n = std::min<std::int64_t>(static_cast<std::int64_t>(out.size()) / channels_, end_ - cursor_);
    std::copy_n(samples_.begin() + cursor_ * channels_, n * channels_, out.begin());
    cursor_ += n;
    return static_cast<std::size_t>(n);
  }

 private:
  std::int32_t rate_;
  std::int32_t channels_;
  std::vector<float> samples_;
  std::int64_t frames_;
  bool twins_;
  std::int64_t twinsFailFrom_;
  std::int64_t failFrom_ = -1;  // set in twins
  std::int64_t cursor_ = 0;
  std::int64_t end_ = 0;
};

// Another source read through, without its twins: what it gives when it is
// read in one go.
class OneAtATime final : public media::SoundSource {
 public:
  explicit OneAtATime(media::SoundSource& inner) : inner_(inner) {}
  std::int32_t Rate() const override { return inner_.Rate(); }
  std::int32_t Channels() const override { return inner_.Channels(); }
  std::int64_t Frames() const override { return inner_.Frames(); }
  std::string_view CodecName() const override { return inner_.CodecName(); }
  media::OSErr BeginSpan(std::int64_t start, std::int64_t count) override { return inner_.BeginSpan(start, count); }
  std::expected<std::size_t, media::OSErr> Read(std::span<float> out) override { return inner_.Read(out); }

 private:
  media::SoundSource& inner_;
};

// The whole file decoded by the ffmpeg command line as floats, mono or with
// its channels interleaved: a reading of the file that does not lean on this
// layer's.
inline std::vector<float> DecodeWhole(const std::string& path, const std::string& rawPath, bool mono = true) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + path + "'" +
                              (mono ? " -ac 1" : "") + " -f f32le -c:a pcm_f32le '" + rawPath + "'";
  if (std::system(command.c_str()) != 0) return {};
  const std::vector<std::uint8_t> bytes = ReadBytes(rawPath);
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

// Normalised correlation of `part` with `whole` from `at` on, 0 where out of range.
inline double CorrelationAt(const std::vector<float>& part, const std::vector<float>& whole, std::int64_t at) {
  if (at < 0 || at + static_cast<std::int64_t>(part.size()) > static_cast<std::int64_t>(whole.size())) return 0.0;
  double pw = 0, pp = 0, ww = 0;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const double p = part[i];
    const double w = whole[static_cast<std::size_t>(at) + i];
    pw += p * w;
    pp += p * p;
    ww += w * w;
  }
  return pp > 0 && ww > 0 ? pw / std::sqrt(pp * ww) : 0.0;
}

// Interleaved frames mixed down to one channel, as ffmpeg's -ac 1 does.
inline std::vector<float> Mono(const std::vector<float>& frames, std::size_t channels) {
  std::vector<float> mono(frames.size() / channels);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
    mono[i] = sum / static_cast<float>(channels);
  }
  return mono;
}

}  // namespace mediatest
