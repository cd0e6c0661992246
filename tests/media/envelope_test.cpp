// The envelope the waveform band draws: the lowest and highest sample of each
// column, for a signal whose columns are known, read by one reader or by two
// halves at once.
#include "media/envelope.h"

#include <algorithm>
#include <cstdlib>

#include "media/outline.h"

#include <gtest/gtest.h>

#include "media_test_support.h"
#include "support/media_result.h"

namespace {

using mediatest::MediaTest;

class EnvelopeTest : public MediaTest {};

// rate frames of silence per second for silentSeconds, then a full-scale
// square wave (+32767 / -32768, 4 frames a period) for toneSeconds.
std::vector<std::int16_t> SilenceThenTone(std::uint32_t rate, std::uint32_t silentSeconds, std::uint32_t toneSeconds) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(rate) * silentSeconds, 0);
  for (std::size_t i = 0; i < static_cast<std::size_t>(rate) * toneSeconds; ++i)
    samples.push_back(i % 4 < 2 ? std::int16_t{32767} : std::int16_t{-32768});
  return samples;
}

TEST_F(EnvelopeTest, SilenceThenAFullScaleToneHasTheExpectedColumns) {
  const std::string path = Scratch("silence-then-tone.wav");
  mediatest::WriteWave16(path, 8000, 1, SilenceThenTone(8000, 2, 2));
  const auto envelope = media::ComputeEnvelope(path, 40);
  ASSERT_TRUE(envelope) << media::Describe(envelope.error());
  EXPECT_EQ(envelope->frames, 32000);
  EXPECT_EQ(envelope->rate, 8000);
  ASSERT_EQ(envelope->low.size(), 40u);
  for (std::size_t c = 0; c < 40; ++c) {
    if (c < 20) {
      EXPECT_EQ(envelope->low[c], 0.0f) << c;
      EXPECT_EQ(envelope->high[c], 0.0f) << c;
    } else {
      EXPECT_EQ(envelope->low[c], -1.0f) << c;
      EXPECT_EQ(envelope->high[c], 32767.0f / 32768.0f) << c;
    }
  }
}

TEST_F(EnvelopeTest, StereoIsTheMeanOfItsChannelsAndShortSoundsLeaveColumnsEmpty) {
  // Left at full scale, right silent: the mean is half scale. 3 frames over
  // 6 columns: every other column holds none.
  const std::string path = Scratch("stereo.wav");
  mediatest::WriteWave16(path, 8000, 2, {-32768, 0, 16384, 0, -32768, 0});
  const auto envelope = media::ComputeEnvelope(path, 6);
  ASSERT_TRUE(envelope) << media::Describe(envelope.error());
  const std::vector<float> low{-0.5f, 1, 0.25f, 1, -0.5f, 1};
  for (std::size_t c = 0; c < 6; ++c) {
    if (c % 2 == 1) {
      EXPECT_GT(envelope->low[c], envelope->high[c]) << "empty column " << c;
    } else {
      EXPECT_EQ(envelope->low[c], low[c]) << c;
      EXPECT_EQ(envelope->high[c], low[c]) << c;
    }
  }
}

TEST_F(EnvelopeTest, TwoHalvesReadAtOnceGiveWhatOneReaderGives) {
  // Six minutes: long enough to be read in two halves. A click in the
  // middle and one at the very end show a frame lost or doubled at the seam.
  const std::string path = Scratch("six-minutes.wav");
  std::vector<std::int16_t> samples = SilenceThenTone(8000, 180, 180);
  samples[samples.size() / 2 - 1] = 1234;
  samples.back() = -4321;
  mediatest::WriteWave16(path, 8000, 1, samples);

  const auto split = media::ComputeEnvelope(path, 997);
  ASSERT_TRUE(split) << media::Describe(split.error());
  std::unique_ptr<media::Movie> movie;
  ASSERT_EQ(testsupport::Take(media::OpenSoundFile(path), movie), media::noErr);
  media::Envelope single = media::Envelope::Empty(997, movie->GetSoundSource()->Frames(), 8000);
  ASSERT_EQ(media::AddToEnvelope(*movie->GetSoundSource(), 0, single.frames, single), media::noErr);
  EXPECT_EQ(split->low, single.low);
  EXPECT_EQ(split->high, single.high);
  EXPECT_EQ(split->high[996], 32767.0f / 32768.0f);
}

TEST_F(EnvelopeTest, ALongSoundIsSketchedFromStretchesOfEachColumn) {
  // Ten minutes: five of silence, five of tone. The sketch has the columns
  // of the whole reading; a short sound is read whole even when a sketch is
  // asked for.
  const std::string path = Scratch("ten-minutes.wav");
  mediatest::WriteWave16(path, 8000, 1, SilenceThenTone(8000, 300, 300));
  const auto sketch = media::ComputeEnvelope(path, 60, {}, media::EnvelopeDetail::SketchLongSounds);
  ASSERT_TRUE(sketch) << media::Describe(sketch.error());
  EXPECT_TRUE(sketch->sketched);
  const auto whole = media::ComputeEnvelope(path, 60);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->sketched);
  EXPECT_EQ(sketch->low, whole->low);
  EXPECT_EQ(sketch->high, whole->high);
  EXPECT_EQ(sketch->high[29], 0.0f);
  EXPECT_EQ(sketch->high[30], 32767.0f / 32768.0f);

  const std::string shortPath = Scratch("short.wav");
  mediatest::WriteWave16(shortPath, 8000, 1, SilenceThenTone(8000, 1, 1));
  const auto notSketched = media::ComputeEnvelope(shortPath, 10, {}, media::EnvelopeDetail::SketchLongSounds);
  ASSERT_TRUE(notSketched);
  EXPECT_FALSE(notSketched->sketched);
}

TEST_F(EnvelopeTest, StopsWhenAskedAndSaysWhyAFileCannotBeRead) {
  const std::string path = Scratch("stopped.wav");
  mediatest::WriteWave16(path, 8000, 1, SilenceThenTone(8000, 1, 1));
  const auto stopped = media::ComputeEnvelope(path, 10, [] { return true; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, media::userCanceledErr);

  const std::string text = Scratch("notes.txt");
  mediatest::WriteBytes(text, {'n', 'o', 't', 'e', 's', '\n'});
  const auto refused = media::ComputeEnvelope(text, 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, media::noMovieFound);
}

// The views of the outline tests: [from, to) in frames of a 44.1 kHz sound,
// over n columns, from the whole sound to a few frames a column.
struct View {
  std::int64_t from;
  std::int64_t to;
  int n;
};

// Stereo of tones broken by silence, with bursts of noise and clicks in one
// channel: columns whose lowest and highest samples differ from their
// neighbours', made with the ffmpeg command line.
void WriteStereoBursts(const std::string& path, const std::string& seconds) {
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
      "\"aevalsrc='0.4*sin(2*PI*330*t)*lt(mod(t,4),2.5)|0.7*(random(0)-0.5)*lt(mod(t,1.3),0.04)+0.9*eq(mod(n,9001),0)'"
      ":s=44100:d=" + seconds + "\" -c:a flac '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The lowest and highest of samples [a, e).
std::pair<float, float> MinMax(const std::vector<float>& samples, std::int64_t a, std::int64_t e) {
  const auto [low, high] = std::minmax_element(samples.begin() + a, samples.begin() + e);
  return {*low, *high};
}

TEST_F(EnvelopeTest, AnOutlineDrawsEveryZoomAsTheMinimumAndMaximumOfADecode) {
  const std::string path = Scratch("bursts.flac");
  WriteStereoBursts(path, "20");
  const std::vector<float> mono = mediatest::Mono(mediatest::DecodeWhole(path, Scratch("bursts.raw"), false), 2);
  ASSERT_EQ(mono.size(), 882000u);

  // A sound this short keeps every sample: every view is exact, at the
  // whole sound and down to a few frames a column.
  const auto outline = media::ComputeOutline(path);
  ASSERT_TRUE(outline) << media::Describe(outline.error());
  EXPECT_EQ((*outline)->Grain(), 1);
  const View views[] = {{0, 882000, 360}, {0, 882000, 1001}, {123457, 343957, 400}, {441000, 445410, 441},
                        {881990, 882000, 7}};
  for (const View& view : views) {
    const media::Envelope columns = (*outline)->Columns(view.from, view.to, view.n);
    EXPECT_FALSE(columns.sketched);
    for (int c = 0; c < view.n; ++c) {
      const std::int64_t length = view.to - view.from;
      const std::int64_t a = view.from + (c * length + view.n - 1) / view.n;
      const std::int64_t e = view.from + ((c + 1) * length + view.n - 1) / view.n;
      if (a == e) continue;
      const auto [low, high] = MinMax(mono, a, e);
      ASSERT_EQ(columns.low[static_cast<std::size_t>(c)], low) << view.from << " column " << c;
      ASSERT_EQ(columns.high[static_cast<std::size_t>(c)], high) << view.from << " column " << c;
    }
  }

  // A coarser grain, as a long sound keeps: the outline read in two halves
  // at once is what one reader folding the decode gives, a column's edges
  // lie within a run of the true ones, and a view
  // deeper than the grain is marked for reading from the file, which then
  // gives it exactly.
  media::Outline coarse(882000, 44100, 882000 / 64 + 1);
  EXPECT_EQ(coarse.Grain(), 64);
  for (std::size_t at = 0; at < mono.size(); at += 10007)
    coarse.Add(static_cast<std::int64_t>(at), std::span(mono).subspan(at, std::min<std::size_t>(10007, mono.size() - at)));
  coarse.Finish();
  EXPECT_LE(coarse.Bytes(), 2 * 882000 / 64 * 2 * sizeof(float));
  for (const View& view : {View{0, 882000, 360}, View{123457, 623457, 400}}) {
    const media::Envelope columns = coarse.Columns(view.from, view.to, view.n);
    EXPECT_FALSE(columns.sketched);
    const std::int64_t slack = coarse.Grain();
    for (int c = 0; c < view.n; ++c) {
      const std::int64_t length = view.to - view.from;
      const std::int64_t a = view.from + (c * length + view.n - 1) / view.n;
      const std::int64_t e = view.from + ((c + 1) * length + view.n - 1) / view.n;
      const auto [innerLow, innerHigh] = MinMax(mono, a + slack, e - slack);
      const auto [outerLow, outerHigh] = MinMax(mono, std::max<std::int64_t>(a - slack, 0),
                                                std::min<std::int64_t>(e + slack, 882000));
      const float low = columns.low[static_cast<std::size_t>(c)];
      const float high = columns.high[static_cast<std::size_t>(c)];
      ASSERT_TRUE(outerLow <= low && low <= innerLow) << view.from << " column " << c;
      ASSERT_TRUE(innerHigh <= high && high <= outerHigh) << view.from << " column " << c;
    }
  }
  const View deep{441000, 445410, 441};
  EXPECT_TRUE(coarse.Columns(deep.from, deep.to, deep.n).sketched);
  const auto read = media::ReadColumns(path, deep.from, deep.to, deep.n);
  ASSERT_TRUE(read) << media::Describe(read.error());
  EXPECT_EQ(read->first, deep.from);
  for (int c = 0; c < deep.n; ++c) {
    const auto [low, high] = MinMax(mono, deep.from + 10 * c, deep.from + 10 * c + 10);
    ASSERT_EQ(read->low[static_cast<std::size_t>(c)], low) << c;
    ASSERT_EQ(read->high[static_cast<std::size_t>(c)], high) << c;
  }
}

TEST_F(EnvelopeTest, AnOutlineReadInTwoHalvesIsWhatOneReaderMakes) {
  // Seventy seconds: read in two halves at once, at a grain of two frames.
  const std::string path = Scratch("seventy.flac");
  WriteStereoBursts(path, "70");
  const std::vector<float> mono = mediatest::Mono(mediatest::DecodeWhole(path, Scratch("seventy.raw"), false), 2);
  const auto split = media::ComputeOutline(path);
  ASSERT_TRUE(split) << media::Describe(split.error());
  media::Outline single(static_cast<std::int64_t>(mono.size()), 44100);
  EXPECT_EQ(single.Grain(), 2);
  single.Add(0, mono);
  single.Finish();
  for (const View& view : {View{0, 3087000, 1000}, View{1543000, 1544000, 500}, View{3086000, 3087000, 999}}) {
    const media::Envelope a = (*split)->Columns(view.from, view.to, view.n);
    const media::Envelope b = single.Columns(view.from, view.to, view.n);
    EXPECT_EQ(a.low, b.low) << view.from;
    EXPECT_EQ(a.high, b.high) << view.from;
  }
  EXPECT_FALSE(media::ComputeOutline(path, [] { return true; }));
}

}  // namespace
