// Where a sample is: for files made here with the ffmpeg command line, in
// every codec and in the shapes that trip a seek by timestamps (no priming
// information, durations that do not divide the time base, a gap in the
// timestamps, files joined or cut short), the length is what a whole decode
// yields and a span read alone holds the same samples as that whole decode
// at the same place. The whole decode is ffmpeg's own, so the check does not
// lean on this layer's reading of the file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/decoded_source.h"
#include "media/sound_source.h"
#include "media_test_support.h"
#include "support/media_result.h"

namespace {

using mediatest::MediaTest;

struct Row {
  const char* name;
  const char* file;
  // ffmpeg options that make `file` from the mono chirp `in.wav` (or from the
  // files named in the command, where it runs a shell line of its own).
  const char* make;
  // The length the file states (an MP4 edit list), which stands over what
  // decoding yields (ffmpeg keeps the encoder's padding); -1 where the decode
  // is the length.
  std::int64_t declared = -1;
};

// Seconds of the chirp each file is made from.
constexpr int kSeconds = 24;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The whole file decoded by the ffmpeg command line, mono, as floats.
std::vector<float> DecodeWhole(const std::string& path, const std::string& rawPath) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + Quote(path) +
                              " -ac 1 -f f32le -c:a pcm_f32le " + Quote(rawPath);
  if (!Shell(command)) return {};
  const std::vector<std::uint8_t> bytes = mediatest::ReadBytes(rawPath);
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

// Normalised correlation of `part` with `whole` from `at` on, 0 where out of range.
double CorrelationAt(const std::vector<float>& part, const std::vector<float>& whole, std::int64_t at) {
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

// Where `part` sits in `whole` near `at`, as an offset from it, for the
// message when it is misplaced.
std::string Misplacement(const std::vector<float>& part, const std::vector<float>& whole, std::int64_t at) {
  constexpr std::int64_t kReach = 6000;
  std::int64_t best = 0;
  double bestCorrelation = -2;
  for (std::int64_t lag = -kReach; lag <= kReach; ++lag) {
    const double c = CorrelationAt(part, whole, at + lag);
    if (c > bestCorrelation) {
      bestCorrelation = c;
      best = lag;
    }
  }
  if (bestCorrelation < 0.99) return "more than " + std::to_string(kReach) + " samples";
  return std::to_string(best) + " samples";
}

std::vector<float> Mono(const std::vector<float>& frames, std::size_t channels) {
  std::vector<float> mono(frames.size() / channels);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
    mono[i] = sum / static_cast<float>(channels);
  }
  return mono;
}

class SamplePositionTest : public MediaTest, public ::testing::WithParamInterface<Row> {};

TEST_P(SamplePositionTest, SpansAndLengthFollowTheWholeDecode) {
  const Row& row = GetParam();
  const std::string in = Scratch("in.wav");
  const std::string file = Scratch(row.file);
  // A chirp: a sample out of place changes the waveform it is compared with.
  ASSERT_TRUE(Shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                  "\"aevalsrc=0.5*sin(2*PI*(150*t+40*t*t)):s=44100:d=" + std::to_string(kSeconds) +
                  "\" -c:a pcm_s16le " + Quote(in)));
  std::string make = row.make;
  for (std::size_t at; (at = make.find("$D")) != std::string::npos;) make.replace(at, 2, Quote(Scratch("")));
  ASSERT_TRUE(Shell("cd " + Quote(Scratch("")) + " && " + make)) << make;

  const std::vector<float> whole = DecodeWhole(file, Scratch("whole.raw"));
  ASSERT_FALSE(whole.empty());

  std::unique_ptr<media::SoundSource> source;
  ASSERT_EQ(testsupport::Take(media::OpenDecodedSource(file), source), media::noErr);
  const std::int64_t rate = source->Rate();
  const auto channels = static_cast<std::size_t>(source->Channels());
  const std::int64_t frames = source->Frames();
  const std::int64_t expected = row.declared >= 0 ? row.declared : static_cast<std::int64_t>(whole.size());
  EXPECT_EQ(frames, expected) << "length of " << row.name;

  const std::int64_t starts[] = {rate / 2 + 11, rate * 3 + 5, rate * 7 + rate / 3, rate * 13 + 777,
                                 frames - rate / 2 - 1234};
  for (const std::int64_t start : starts) {
    const std::int64_t count = rate / 4;
    if (start + count > frames) continue;
    const std::vector<float> part = Mono(mediatest::ReadSpan(*source, start, count), channels);
    ASSERT_EQ(static_cast<std::int64_t>(part.size()), count) << "span at " << start;
    if (start + count > static_cast<std::int64_t>(whole.size())) continue;
    const double correlation = CorrelationAt(part, whole, start);
    EXPECT_GE(correlation, 0.999) << row.name << ": span at " << start << " is off by "
                                  << Misplacement(part, whole, start);
  }
}

// Each row's shell line runs in the test's scratch folder.
#define FF "ffmpeg -nostdin -hide_banner -loglevel error -y "

INSTANTIATE_TEST_SUITE_P(
    Files, SamplePositionTest,
    ::testing::Values(
        Row{"mp3_cbr", "a.mp3", FF "-i in.wav -c:a libmp3lame -b:a 128k a.mp3"},
        Row{"mp3_vbr", "a.mp3", FF "-i in.wav -c:a libmp3lame -q:a 4 a.mp3"},
        Row{"mp3_joined", "a.mp3",
            FF "-i in.wav -t 10 -c:a libmp3lame -b:a 128k b.mp3 && " FF
               "-i in.wav -ss 10 -c:a libmp3lame -b:a 128k c.mp3 && cat b.mp3 c.mp3 > a.mp3"},
        Row{"mp3_cut", "a.mp3", FF "-i in.wav -c:a libmp3lame -b:a 128k b.mp3 && head -c 300001 b.mp3 > a.mp3"},
        Row{"aac_m4a", "a.m4a", FF "-i in.wav -c:a aac -aac_pns 0 a.m4a", 44100 * kSeconds},
        Row{"aac_adts_22k", "a.aac", FF "-i in.wav -ar 22050 -c:a aac -aac_pns 0 -f adts a.aac"},
        Row{"aac_adts_cut", "a.aac",
            FF "-i in.wav -ar 22050 -c:a aac -aac_pns 0 -f adts b.aac && head -c 100001 b.aac > a.aac"},
        Row{"flac", "a.flac", FF "-i in.wav -c:a flac a.flac"},
        Row{"opus", "a.opus", FF "-i in.wav -c:a libopus a.opus"},
        Row{"vorbis", "a.ogg", FF "-i in.wav -c:a libvorbis a.ogg"},
        Row{"wma", "a.wma", FF "-i in.wav -c:a wmav2 a.wma"},
        // ASF states its duration in milliseconds; 17 samples past a whole
        // millisecond must still count.
        Row{"asf_ms_duration", "a.asf", FF "-i in.wav -af apad=pad_len=17 -c:a pcm_s16le a.asf"},
        Row{"ac3_44k", "a.ac3", FF "-i in.wav -c:a ac3 a.ac3"},
        Row{"ac3_48k", "a.ac3", FF "-i in.wav -ar 48000 -c:a ac3 a.ac3"},
        Row{"eac3_44k", "a.eac3", FF "-i in.wav -c:a eac3 a.eac3"},
        Row{"dts_44k", "a.dts", FF "-i in.wav -ac 2 -c:a dca -strict -2 a.dts"},
        Row{"timestamp_gap", "a.nut",
            FF "-i in.wav -af \"asetpts='if(gte(T,2),PTS+2/TB,PTS)'\" -c:a pcm_s16le a.nut"},
        Row{"timestamp_gap_ts_aac", "a.ts",
            FF "-i in.wav -af \"asetpts='if(gte(T,2),PTS+2/TB,PTS)'\" -c:a aac -aac_pns 0 a.ts"},
        Row{"ima_adpcm_fact", "a.wav", FF "-i in.wav -c:a adpcm_ima_wav a.wav"}),
    [](const ::testing::TestParamInfo<Row>& param) { return std::string(param.param.name); });

}  // namespace
