// Exact lengths: the fast count (packets where they tell their sample
// counts) must equal a full decode under the length rule, for every format,
// and equal the true length where the file records it.
#include <string>

#include <gtest/gtest.h>

#include "media/decoded_source.h"
#include "media/sound_source.h"
#include "media_test_support.h"
#include "support/media_result.h"

namespace {

using mediatest::Fixture;
using mediatest::MediaTest;

class LengthTest : public MediaTest {};

std::int64_t Frames(const std::string& path, bool countByDecoding) {
  std::unique_ptr<media::SoundSource> source;
  const media::OSErr err = testsupport::Take(media::OpenDecodedSource(path, {.countByDecoding = countByDecoding}), source);
  EXPECT_EQ(err, media::noErr) << path;
  return source ? source->Frames() : -1;
}

TEST_F(LengthTest, FastCountEqualsFullDecode) {
  // 6 s at 44100 Hz is 264600 frames; -1 where the file does not record the
  // length (the encoder's delay and padding stay in what decoding yields).
  struct Case {
    const char* name;
    std::int64_t frames;
  };
  const Case cases[] = {
      {"tone.wav", 264600},        {"tone.aiff", 264600},    {"tone.flac", 264600},
      {"tone-pipe.wav", 264600},
      {"tone.mp3", 264600},        {"tone.m4a", 264600},     {"tone.ogg", 264600},
      {"tone.opus", 288000},       {"tone-noxing.mp3", -1},  {"tone-vbr-noxing.mp3", -1},
      {"tone-8k-mono.mp3", -1},    {"tone.aac", -1},         {"tone.webm", -1},
      {"video.mp4", -1},           {"truncated.mp3", -1},    {"truncated.flac", -1},
  };
  for (const Case& c : cases) {
    const std::int64_t fast = Frames(Fixture(c.name), false);
    const std::int64_t decoded = Frames(Fixture(c.name), true);
    EXPECT_EQ(fast, decoded) << c.name;
    if (c.frames >= 0) {
      EXPECT_EQ(fast, c.frames) << c.name;
    }
    EXPECT_GT(fast, 0) << c.name;
  }
}

TEST_F(LengthTest, MP3WithoutHeaderKeepsEncoderDelayAndWholeFrames) {
  // Nothing in a plain MP3 tells its delay or padding: the length is whole
  // frames of 1152 (576 at 8 kHz), never the bit rate's estimate.
  EXPECT_EQ(Frames(Fixture("tone-noxing.mp3"), false) % 1152, 0);
  EXPECT_EQ(Frames(Fixture("tone-vbr-noxing.mp3"), false) % 1152, 0);
  EXPECT_EQ(Frames(Fixture("tone-8k-mono.mp3"), false) % 576, 0);
  EXPECT_GT(Frames(Fixture("tone-noxing.mp3"), false), 264600);
}

TEST_F(LengthTest, ReadingAWholeSoundYieldsItsLength) {
  for (const char* name : {"tone.mp3", "tone.m4a", "tone.opus", "tone.webm", "truncated.mp3", "truncated.flac"}) {
    std::unique_ptr<media::SoundSource> source;
    ASSERT_EQ(testsupport::Take(media::OpenDecodedSource(Fixture(name)), source), media::noErr) << name;
    const std::vector<float> all = mediatest::ReadSpan(*source, 0, source->Frames());
    EXPECT_EQ(static_cast<std::int64_t>(all.size()) / source->Channels(), source->Frames()) << name;
  }
}

}  // namespace
