// The envelope the waveform band draws: the lowest and highest sample of each
// column, for a signal whose columns are known, read by one reader or by two
// halves at once.
#include "media/envelope.h"

#include <gtest/gtest.h>

#include "media_test_support.h"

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
  ASSERT_TRUE(media::OpenSoundMovie(path, movie, -1, -1).ok());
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

}  // namespace
