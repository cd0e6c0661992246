// Exact lengths: the fast count (packets where they tell their sample
// counts) must equal a full decode under the length rule, for every format,
// and equal the true length where the file records it.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/decoded_source.h"
#include "media/sound_source.h"
#include "media_test_support.h"
#include "support/media_result.h"
#include "support/requirements.h"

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

// Files counted by their packets or their clock rather than decoded, at odd
// lengths (down to a single packet, where the start and end trims meet): the
// count must be the decode's, and where the span is found by the clock (Ogg)
// a span reached by seeking must hold what ffmpeg's decode holds there.
TEST_F(LengthTest, CountedStreamsPlaceSamplesAsDecodingDoes) {
  REQUIRE_INSTALLED(testsupport::HaveFfmpeg(), "ffmpeg, which makes the fixtures, cannot be run");
  const struct {
    const char* file;
    const char* options;  // of the ffmpeg command line that makes it from a chirp
    int rate;
    int channels;
    double seconds;
    bool indexAsDecoding = true;
  } cases[] = {
      {"a.opus", "-c:a libopus -b:a 48k", 48000, 2, 7.777},
      {"b.opus", "-c:a libopus -b:a 24k", 48000, 1, 1.2345},
      {"c.opus", "-c:a libopus -frame_duration 60", 48000, 2, 3.0007},
      {"d.opus", "-c:a libopus -frame_duration 2.5", 24000, 1, 0.5003},
      {"e.opus", "-c:a libopus", 48000, 1, 0.0031},
      {"f.opus", "-c:a libopus", 48000, 2, 0.0401},
      {"a.ogg", "-c:a libvorbis -q:a 4", 44100, 2, 6.0001},
      {"b.ogg", "-c:a libvorbis -q:a 0", 11025, 1, 5.4321},
      {"c.ogg", "-c:a libvorbis", 48000, 2, 0.05},
      {"d.ogg", "-c:a libvorbis", 22050, 1, 0.001},
      {"a.mp3", "-c:a libmp3lame -b:a 128k", 44100, 2, 2.3456, false},
      {"b.mp3", "-c:a libmp3lame", 8000, 1, 1.111, false},
      {"a.m4a", "-c:a aac -b:a 96k", 44100, 2, 3.21, false},
      {"b.m4a", "-c:a aac", 22050, 1, 1.0101, false},
      {"a.flac", "-c:a flac", 44100, 2, 2.5, false},
      {"b.flac", "-c:a flac", 96000, 1, 0.0777, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.seconds) + " s");
    const std::string path = Scratch(c.file);
    const std::string make = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                             "'aevalsrc=0.5*sin(2*PI*(150*t+400*t*t)):s=" + std::to_string(c.rate) +
                             ":d=" + std::to_string(c.seconds) + "' -ac " + std::to_string(c.channels) + " " +
                             c.options + " '" + path + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;

    std::unique_ptr<media::SoundSource> counted, decoded;
    ASSERT_EQ(testsupport::Take(media::OpenDecodedSource(path, {.countByDecoding = false}), counted), media::noErr);
    ASSERT_EQ(testsupport::Take(media::OpenDecodedSource(path, {.countByDecoding = true}), decoded), media::noErr);
    const std::int64_t frames = decoded->Frames();
    ASSERT_EQ(counted->Frames(), frames);
    const std::vector<float> whole = mediatest::ReadSpan(*counted, 0, frames);
    EXPECT_EQ(static_cast<std::int64_t>(whole.size()) / counted->Channels(), frames);
    if (!c.indexAsDecoding) continue;
    EXPECT_TRUE(mediatest::ReadSpan(*decoded, 0, frames) == whole);

    // Spans reached by seeking hold what ffmpeg's own decode of the whole
    // file holds at the same place: to the bit but for the float rounding of
    // a decoder that settled from another point (Opus).
    // (A file of a few packets is left out: the ffmpeg command line does not
    // apply the end trim where it meets the start's.)
    const std::int64_t count = std::max<std::int64_t>(1, counted->Rate() / 4);
    if (frames < 2 * count) continue;
    const std::vector<float> reference = mediatest::DecodeWhole(path, Scratch("whole.raw"), false);
    const auto channels = static_cast<std::size_t>(counted->Channels());
    ASSERT_EQ(static_cast<std::int64_t>(reference.size() / channels), frames);
    for (const std::int64_t start : {frames / 3, frames / 2 + 123, frames - frames / 5 - 7, frames - count}) {
      if (start < 0 || start + count > frames) continue;
      const std::vector<float> part = mediatest::ReadSpan(*counted, start, count);
      ASSERT_EQ(static_cast<std::int64_t>(part.size() / channels), count);
      float worst = 0;
      for (std::size_t i = 0; i < part.size(); ++i)
        worst = std::max(worst, std::abs(part[i] - reference[static_cast<std::size_t>(start) * channels + i]));
      EXPECT_LE(worst, 1e-4f) << "span at " << start;
    }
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
