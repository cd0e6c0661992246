// The WAVE export: header bytes, exact output length, the mono mixdown, the
// resampler's quality, failures while writing, and long spans decoded in
// parts on several threads, which must give the bytes of a read in one go.
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "media/sound_movie.h"
#include "media/sound_source.h"
#include "media/wave_export.h"
#include "media_test_support.h"
#include "support/media_result.h"

namespace {

using mediatest::Fixture;
using mediatest::MediaTest;

class WaveExportTest : public MediaTest {
 protected:

  // Converts path's span; returns the output file's bytes.
  std::vector<std::uint8_t> Convert(const std::string& path, std::int32_t startMs, std::int32_t spanMs,
                                    std::uint64_t* expectedBytes = nullptr) {
    std::unique_ptr<media::Movie> movie;
    EXPECT_EQ(testsupport::Take(media::OpenSoundFile(path), movie), media::noErr) << path;
    if (!movie) return {};
    if (spanMs != -1) media::CopyMovieSelection(*movie, startMs, spanMs);
    if (expectedBytes != nullptr) *expectedBytes = media::ExpectedWaveBytes(*movie);
    EXPECT_EQ(media::ConvertMovieToFile(*movie, Scratch("out.wav")), media::noErr) << path;
    return mediatest::ReadBytes(Scratch("out.wav"));
  }
};

TEST(WaveSampleCount, RoundsHalvesUp) {
  EXPECT_EQ(media::WaveSampleCount(264600, 44100), 66150);
  EXPECT_EQ(media::WaveSampleCount(15435, 22050), 7718);  // 7717.5
  EXPECT_EQ(media::WaveSampleCount(3, 44100), 1);         // 0.75
  EXPECT_EQ(media::WaveSampleCount(1, 44100), 0);         // 0.25
  EXPECT_EQ(media::WaveSampleCount(48000, 48000), 11025);
  EXPECT_EQ(media::WaveSampleCount(0, 44100), 0);
  EXPECT_EQ(media::WaveSampleCount(std::int64_t{44100} * 3600 * 100, 44100), std::int64_t{11025} * 3600 * 100);
}

TEST_F(WaveExportTest, CanonicalHeaderAndExactLength) {
  const std::string oddLength = Scratch("odd.wav");
  mediatest::WriteWave16(oddLength, 22050, 2, std::vector<std::int16_t>(2 * 15435, 100));
  struct Case {
    std::string path;
    std::int32_t startMs, spanMs;
    std::uint32_t samples;
  };
  const Case cases[] = {
      {Fixture("tone.wav"), -1, -1, 66150},
      {Fixture("tone.wav"), 700, 700, 7699},       // 419 units: 30796 frames
      {Fixture("tone.flac"), -250, 1000, 8269},    // starts at 0, 750 ms: 33075 frames
      {Fixture("tone.mp3"), 5500, 2000, 5513},     // cut at the end: 22050 frames, 5512.5
      {Fixture("tone.opus"), 1000, 3000, 33075},   // 48 kHz: 144000 frames
      {oddLength, -1, -1, 7718},
  };
  for (const Case& c : cases) {
    std::uint64_t expectedBytes = 0;
    const std::vector<std::uint8_t> file = Convert(c.path, c.startMs, c.spanMs, &expectedBytes);
    ASSERT_EQ(file.size(), 44u + 2u * c.samples) << c.path << " " << c.startMs;
    EXPECT_EQ(expectedBytes, file.size());
    const std::uint32_t data = 2 * c.samples;
    const std::vector<std::uint8_t> header = {
        'R', 'I', 'F', 'F',
        static_cast<std::uint8_t>(36 + data), static_cast<std::uint8_t>((36 + data) >> 8),
        static_cast<std::uint8_t>((36 + data) >> 16), static_cast<std::uint8_t>((36 + data) >> 24),
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
        1, 0,                 // integer PCM
        1, 0,                 // one channel
        0x11, 0x2B, 0, 0,     // 11025 Hz
        0x22, 0x56, 0, 0,     // 22050 bytes a second
        2, 0, 16, 0,          // block align 2, 16 bits
        'd', 'a', 't', 'a',
        static_cast<std::uint8_t>(data), static_cast<std::uint8_t>(data >> 8),
        static_cast<std::uint8_t>(data >> 16), static_cast<std::uint8_t>(data >> 24)};
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 44), header) << c.path;
  }
}

// The conversion to 16 bits rounds as lrint does (to nearest, ties to even),
// clips to the 16-bit range and takes NaN for silence, for every float that
// can come out of the resampler.
TEST(ToPcm16, RoundsToNearestTiesToEvenAndClips) {
  constexpr float kStep = 1.0f / 32768.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    float in;
    std::int16_t out;
  };
  for (const Row& row : std::vector<Row>{{0.0f, 0},
                                         {-0.0f, 0},
                                         {0.5f * kStep, 0},  // ties go to the even neighbour
                                         {1.5f * kStep, 2},
                                         {2.5f * kStep, 2},
                                         {-2.5f * kStep, -2},
                                         {-3.5f * kStep, -4},
                                         {32766.5f * kStep, 32766},
                                         {32767.0f * kStep, 32767},
                                         {1.0f, 32767},
                                         {-1.0f, -32768},
                                         {-32767.5f * kStep, -32768},
                                         {7.0f, 32767},
                                         {-7.0f, -32768},
                                         {inf, 32767},
                                         {-inf, -32768},
                                         {nan, 0},
                                         {std::numeric_limits<float>::denorm_min(), 0}}) {
    EXPECT_EQ(media::ToPcm16(row.in), row.out) << row.in;
  }
  // Every float in a walk across the range and a little past it, against lrint.
  std::int64_t checked = 0;
  for (float x = -1.01f; x < 1.01f; x = std::nextafter(x, 2.0f) + 1e-7f, ++checked) {
    const float scaled = x * 32768.0f;
    const long want = std::clamp(std::lrint(scaled), -32768L, 32767L);
    ASSERT_EQ(media::ToPcm16(x), want) << x;
  }
  EXPECT_GT(checked, 10'000'000);
}

TEST_F(WaveExportTest, MonoIsTheMeanOfTheChannels) {
  // At 11025 Hz nothing is resampled, so the mixdown shows sample for sample.
  std::vector<std::int16_t> ramp;
  for (int i = 0; i < 4000; ++i) ramp.push_back(static_cast<std::int16_t>((i * 37) % 65536 - 32768));
  ramp[0] = 32767;  // both ends of the range come through unclipped
  ramp[1] = -32768;
  std::vector<std::int16_t> equal, opposite, oneSide;
  for (std::int16_t s : ramp) {
    equal.insert(equal.end(), {s, s});
    opposite.insert(opposite.end(), {s, static_cast<std::int16_t>(s == -32768 ? 32767 : -s)});
    oneSide.insert(oneSide.end(), {static_cast<std::int16_t>(s & ~1), 0});
  }
  mediatest::WriteWave16(Scratch("equal.wav"), 11025, 2, equal);
  mediatest::WriteWave16(Scratch("opposite.wav"), 11025, 2, opposite);
  mediatest::WriteWave16(Scratch("one-side.wav"), 11025, 2, oneSide);

  EXPECT_EQ(mediatest::WaveSamples(Convert(Scratch("equal.wav"), -1, -1)), ramp);
  for (std::int16_t s : mediatest::WaveSamples(Convert(Scratch("opposite.wav"), -1, -1))) ASSERT_LE(std::abs(s), 0);
  const std::vector<std::int16_t> half = mediatest::WaveSamples(Convert(Scratch("one-side.wav"), -1, -1));
  ASSERT_EQ(half.size(), ramp.size());
  for (std::size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(half[i], (ramp[i] & ~1) / 2) << i;

  // Three channels.
  mediatest::MemorySource three(11025, 3, {0.5f, 0.25f, -0.15f, 0.3f, 0.3f, 0.3f});
  ASSERT_EQ(media::ExportWave(three, 0, 2, Scratch("three.wav")), media::noErr);
  EXPECT_EQ(mediatest::WaveSamples(mediatest::ReadBytes(Scratch("three.wav"))),
            (std::vector<std::int16_t>{media::ToPcm16(0.2f), media::ToPcm16(0.3f)}));
}

// Level in dB of a tone after conversion, against the tone's own level, over
// the middle of the output (away from the resampler's edges).
double ToneGainDb(const std::string& path, double hz, double amplitude) {
  constexpr int kRate = 44100;
  std::vector<float> tone(2 * kRate);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
  mediatest::WriteWaveFloat(path, kRate, tone);
  std::unique_ptr<media::Movie> movie;
  EXPECT_EQ(testsupport::Take(media::OpenSoundFile(path), movie), media::noErr);
  EXPECT_EQ(media::ConvertMovieToFile(*movie, path + ".out.wav"), media::noErr);
  const std::vector<std::int16_t> out = mediatest::WaveSamples(mediatest::ReadBytes(path + ".out.wav"));
  EXPECT_EQ(out.size(), 22050u);
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 2756; i + 2756 < out.size(); ++i, ++n) sum += std::pow(out[i] / 32768.0, 2);
  const double rms = std::sqrt(sum / static_cast<double>(n));
  return 20 * std::log10(rms / (amplitude / std::numbers::sqrt2));
}

TEST_F(WaveExportTest, ResamplerKeepsTheBandAndStopsAliases) {
  const double amplitude = std::pow(10.0, -6.0 / 20);
  EXPECT_NEAR(ToneGainDb(Scratch("1k.wav"), 1000, amplitude), 0.0, 0.1);
  EXPECT_NEAR(ToneGainDb(Scratch("4k5.wav"), 4500, amplitude), 0.0, 0.1);
  EXPECT_GT(ToneGainDb(Scratch("5k.wav"), 5000, amplitude), -0.5);
  EXPECT_LT(ToneGainDb(Scratch("6k.wav"), 6000, amplitude), -80.0);
  EXPECT_LT(ToneGainDb(Scratch("9k.wav"), 9000, amplitude), -80.0);
}

TEST_F(WaveExportTest, FailuresAndShortSources) {
  std::unique_ptr<media::Movie> movie;
  ASSERT_EQ(testsupport::Take(media::OpenSoundFile(Fixture("tone.wav")), movie), media::noErr);
  media::CopyMovieSelection(*movie, 0, 1000);
  EXPECT_EQ(media::ConvertMovieToFile(*movie, "/dev/full"), media::writErr);
  EXPECT_EQ(media::ConvertMovieToFile(*movie, Scratch("no-such-folder/out.wav")), media::writErr);

  // A source that decodes to nothing, and one that stops half-way.
  mediatest::MemorySource nothing(44100, 1, {}, 44100);
  EXPECT_EQ(media::ExportWave(nothing, 0, 44100, Scratch("nothing.wav")), media::badDataErr);
  mediatest::MemorySource half(11025, 1, std::vector<float>(500, 0.5f), 1000);
  ASSERT_EQ(media::ExportWave(half, 0, 1000, Scratch("half.wav")), media::noErr);
  const std::vector<std::int16_t> samples = mediatest::WaveSamples(mediatest::ReadBytes(Scratch("half.wav")));
  ASSERT_EQ(samples.size(), 1000u);
  EXPECT_EQ(samples[499], 16384);
  EXPECT_EQ(samples[500], 0);
  EXPECT_EQ(media::ExportWave(half, 0, 0, Scratch("empty.wav")), media::emptySelection);
}

TEST_F(WaveExportTest, DamagedFilesConvertToTheirFullLength) {
  for (const char* name : {"damaged.mp3", "truncated.mp3", "truncated.flac"}) {
    std::uint64_t expectedBytes = 0;
    const std::vector<std::uint8_t> file = Convert(Fixture(name), -1, -1, &expectedBytes);
    EXPECT_GT(file.size(), 10000u) << name;
    EXPECT_EQ(file.size(), expectedBytes) << name;
  }
}

TEST_F(WaveExportTest, ProgressEndsAtOne) {
  std::unique_ptr<media::Movie> movie;
  ASSERT_EQ(testsupport::Take(media::OpenSoundFile(Fixture("tone.flac")), movie), media::noErr);
  std::vector<double> reports;
  ASSERT_EQ(media::ConvertMovieToFile(*movie, Scratch("progress.wav"), [&](double f) { reports.push_back(f); }),
            media::noErr);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_GE(reports.front(), 0.0);
}

// Exports the span from source as it is (in parts, where it is long enough)
// and from again, a source just like it, read in one go on this thread;
// returns both files' bytes. (A decoder that draws noise, as AAC's does, reads
// a span differently the second time, so each export has a source of its own.)
// Where two files first differ, for the message; -1 where they are the same.
std::ptrdiff_t FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return ia == a.end() && ib == b.end() ? -1 : ia - a.begin();
}

std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> BothWays(media::SoundSource& source,
                                                                         media::SoundSource& again,
                                                                         std::int64_t start, std::int64_t frames,
                                                                         const std::string& folder) {
  const std::string inParts = folder + "/parts.wav", inOneGo = folder + "/one.wav";
  EXPECT_EQ(media::ExportWave(source, start, frames, inParts), media::noErr);
  mediatest::OneAtATime whole(again);
  EXPECT_EQ(media::ExportWave(whole, start, frames, inOneGo), media::noErr);
  return {mediatest::ReadBytes(inParts), mediatest::ReadBytes(inOneGo)};
}

TEST_F(WaveExportTest, LongSpansDecodedInPartsGiveTheBytesOfOneRead) {
  // Samples in memory, 100 s of a sweep at 22050 Hz stereo, with spans that
  // start anywhere, end inside a part, and a source that stops short in the
  // middle of the span (the rest is silence either way). The threads are set
  // here, so that the parts are decoded side by side and joined whatever
  // processors this test may use.
  media::SetExportThreads(4);
  constexpr std::int32_t kRate = 22050;
  std::vector<float> samples(static_cast<std::size_t>(kRate) * 100 * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i / 2) / kRate;
    samples[i] = static_cast<float>(0.6 * std::sin(2 * std::numbers::pi * (50 + 40 * t) * t + (i % 2)));
  }
  const std::int64_t held = static_cast<std::int64_t>(samples.size()) / 2;
  struct Case {
    const char* what;
    std::int64_t stated, start, frames;
  };
  const Case cases[] = {
      {"whole", held, 0, held},
      {"from an odd place", held, 123457, held - 123457 - 999},
      {"just two parts", held, 7, 2 * 8192 * 64},
      {"stopping short", held + kRate * 30, 1000, held + kRate * 20},
  };
  // Each read by twins, by twins that cannot read the parts after the first
  // three (the source reads the rest), and by the source on one thread.
  struct Way {
    bool twins;
    std::int64_t twinsFailFrom;
    const char* what;
  };
  for (const Way way : {Way{true, -1, "by twins"}, Way{true, 3 * 8192 * 64 + 123457, "by failing twins"},
                        Way{false, -1, "on one thread"}}) {
    for (const Case& c : cases) {
      mediatest::MemorySource source(kRate, 2, samples, c.stated, way.twins, way.twinsFailFrom);
      const auto [inParts, inOneGo] = BothWays(source, source, c.start, c.frames, Scratch(""));
      ASSERT_GT(inParts.size(), 44u) << c.what;
      EXPECT_EQ(FirstDifference(inParts, inOneGo), -1) << c.what << ", " << way.what;
    }
  }

  // Files as people have them, made here with the ffmpeg command line: 40 s
  // with some noise (which AAC codes as noise that its decoder draws), cut
  // from an odd place; decoded by twins where the decoder makes exact ones.
  const std::string wave = Scratch("sweep.wav");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*(200+50*t)*t)|"
                         "0.4*sin(2*PI*330*t)+0.1*random(0):s=44100:d=40' " +
                         wave)
                            .c_str()),
            0);
  struct Made {
    const char* name;
    bool twins;
  };
  for (const auto [made, twins] : {Made{"sweep.mp3", true}, Made{"sweep.ogg", true}, Made{"sweep.flac", true},
                                   Made{"sweep.m4a", false}, Made{"sweep.opus", false}}) {
    const std::string path = Scratch(made);
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -i " + wave + " " + path).c_str()), 0) << made;
    std::unique_ptr<media::Movie> movie, again;
    ASSERT_EQ(testsupport::Take(media::OpenSoundFile(path), movie), media::noErr) << made;
    ASSERT_EQ(testsupport::Take(media::OpenSoundFile(path), again), media::noErr) << made;
    media::SoundSource& source = *movie->GetSoundSource();
    ASSERT_EQ(source.Twin() != nullptr, twins) << made;
    // A twin begins a part by a seek wherever the part lies and reads it as
    // the source does: one that could not would leave every part to the
    // source's slow reading, which the bytes alone never show.
    for (const std::int64_t start : {source.Frames() / 4, source.Frames() / 2, source.Frames() * 3 / 4}) {
      if (!twins) break;
      const std::unique_ptr<media::SoundSource> twin = source.Twin();
      const std::vector<float> byTwin = mediatest::ReadSpan(*twin, start, 44100);
      ASSERT_EQ(byTwin.size(), 44100u * 2) << made << " from frame " << start;
      EXPECT_TRUE(byTwin == mediatest::ReadSpan(*again->GetSoundSource(), start, 44100))
          << made << " from frame " << start;
    }
    const auto [inParts, inOneGo] = BothWays(source, *again->GetSoundSource(), 44100 * 3 / 2 + 11,
                                             source.Frames() - 44100 * 2, Scratch(""));
    ASSERT_GT(inParts.size(), 44u) << made;
    EXPECT_EQ(FirstDifference(inParts, inOneGo), -1) << made;
  }
}

}  // namespace
