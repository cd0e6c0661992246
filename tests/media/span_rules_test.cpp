// The span rule (milliseconds to movie units through a 32-bit float), the
// length rule, and how a selection turns into frames of the sound.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "media/sound_movie.h"
#include "media/span_rules.h"
#include "media_test_support.h"
#include "support/media_result.h"

namespace {

using mediatest::MediaTest;

TEST(SpanRule, MillisecondsBecomeMovieUnitsThroughAFloat) {
  struct Case {
    std::int32_t startMs, spanMs, scale, start, duration;
  };
  const Case cases[] = {
      {700, 700, 600, 419, 419},            // 0.7f is 0.699999988
      {0, 1000, 600, 0, 600},
      {1500, 2500, 600, 900, 1500},
      {-700, 700, 600, -419, 419},          // truncated toward zero
      {0, -1, 600, 0, 0},
      {0, -2000, 600, 0, -1200},
      {1, 1, 600, 0, 0},
      {0, 700, 22050, 0, 15434},
      {123456789, 60000, 600, 74074073, 36000},  // 123456.789 as a float is 123456.7890625
      {std::numeric_limits<std::int32_t>::max(), 0, 600, 1288490250, 0},  // 2147483.75
      {0, std::numeric_limits<std::int32_t>::max(), 44100, 0, std::numeric_limits<std::int32_t>::max()},  // held at the 32-bit end
  };
  for (const Case& c : cases) {
    const media::MovieSelection s = media::SpanToMovieTime(c.startMs, c.spanMs, c.scale);
    EXPECT_EQ(s.start, c.start) << c.startMs << " ms at " << c.scale;
    EXPECT_EQ(s.duration, c.duration) << c.spanMs << " ms at " << c.scale;
  }
}

TEST(LengthRule, QuotientRoundedToAFloatThenTruncated) {
  struct Case {
    std::int64_t duration;
    std::int32_t scale, ms;
  };
  const Case cases[] = {
      {15435, 22050, 699},  // exactly 0.7 s
      {22050, 22050, 1000},
      {441000, 44100, 10000},
      {0, 44100, 0},
      {1, 44100, 0},
      {158760000, 44100, 3600000},
      {1000, 0, 0},
      {std::int64_t{1} << 50, 1, std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(media::MediaLengthMs(c.duration, c.scale), c.ms) << c.duration << " at " << c.scale;
}

TEST(SpanJudgement, FaultsInOrderAndSpansEmptyInMovieTime) {
  using media::SpanFault;
  struct Case {
    std::int32_t startMs, endMs, lengthMs;
    SpanFault fault;
  };
  const Case cases[] = {
      {0, 1000, 1000, SpanFault::None},
      {500, 9000, 1000, SpanFault::None},           // an end past the sound is cut, not refused
      {1000, 2000, 1000, SpanFault::StartsPastEnd},
      {5000, 2000, 1000, SpanFault::StartsPastEnd},  // judged before the inversion
      {700, 700, 1000, SpanFault::Empty},
      {700, 500, 1000, SpanFault::Inverted},
      {0, 1, 1000, SpanFault::Empty},                // 0.6 units
      {0, 2, 1000, SpanFault::None},                 // 1.2 units: one
      {998, 999, 1000, SpanFault::Empty},
      {999, 1000, 1000, SpanFault::Empty},           // the last millisecond of the sound
      {999, 5000, 1000, SpanFault::None},
      // Across a unit boundary (1/600 s = 1.667 ms): the span's own length
      // decides, not the units its start and end fall in.
      {1, 2, 1000, SpanFault::Empty},                // from unit 0 into unit 1
      {1666, 1667, 5000, SpanFault::Empty},          // from unit 999 into unit 1000
      {1, 3, 1000, SpanFault::None},                 // units 0 and 1
      {1667, 1669, 5000, SpanFault::None},           // from unit 1000 into unit 1001
      {123456789, 123456790, 200000000, SpanFault::Empty},
      {123456789, 123456791, 200000000, SpanFault::None},
      {-1, 0, 1000, SpanFault::Empty},
      {-1000, 0, 1000, SpanFault::None},
      {std::numeric_limits<std::int32_t>::min(), 1000, 1000, SpanFault::None},  // longer than 32 bits hold
  };
  for (const Case& c : cases)
    EXPECT_EQ(media::JudgeSpan(c.startMs, c.endMs, c.lengthMs), c.fault)
        << c.startMs << " to " << c.endMs << " of " << c.lengthMs;
}

class SelectionTest : public MediaTest {};

TEST_F(SelectionTest, SpanBecomesClampedSourceFrames) {
  // Two seconds at 22050 Hz: 44100 frames.
  const std::string path = Scratch("selection.wav");
  mediatest::WriteWave16(path, 22050, 1, std::vector<std::int16_t>(44100, 1000));
  struct Case {
    std::int32_t startMs, spanMs;
    std::int64_t startFrame, frames;
  };
  const Case cases[] = {
      {0, -1, 0, 44100},             // -1: no copy, the whole sound
      {700, 700, 15398, 15398},      // 419 units = 15398.25 frames
      {-500, 1000, 0, 11025},        // starts at 0, the end stays at 0.5 s
      {1500, 1000, 33075, 11025},    // ends at the sound's end
      {0, 0, 0, 0},
      {1000, -500, 0, 0},
      {3000, 1000, 44100, 0},        // wholly beyond the end
  };
  for (const Case& c : cases) {
    std::unique_ptr<media::Movie> movie;
    ASSERT_EQ(testsupport::Take(media::OpenSoundFile(path), movie), media::noErr);
    if (c.spanMs != -1) media::CopyMovieSelection(*movie, c.startMs, c.spanMs);
    EXPECT_EQ(movie->SelectionStartFrame(), c.startFrame) << c.startMs << "+" << c.spanMs;
    EXPECT_EQ(movie->SelectionFrames(), c.frames) << c.startMs << "+" << c.spanMs;
    if (c.frames <= 0) {
      EXPECT_EQ(media::ExpectedWaveBytes(*movie), 0u);
      EXPECT_EQ(media::ConvertMovieToFile(*movie, Scratch("never.wav")), media::emptySelection);
    }
  }
}

TEST_F(SelectionTest, LengthOfTheSoundMedia) {
  const std::string path = Scratch("length.wav");
  mediatest::WriteWave16(path, 22050, 2, std::vector<std::int16_t>(2 * 15435, 0));
  std::int32_t lengthMs = -1;
  EXPECT_EQ(testsupport::Take(media::GetSoundLengthMs(path), lengthMs), media::noErr);
  EXPECT_EQ(lengthMs, 699);
}

}  // namespace
