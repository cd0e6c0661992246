// The saved databases stay what they were, byte for byte: a table of inputs
// made with the ffmpeg and sox command lines (several codecs, containers,
// rates and channel counts, a span cut, level options) is converted by the
// quavette command, and each database is compared with a digest recorded from
// an earlier build. Faster decoding, reading or writing must not change one
// byte of what is saved.
//
// The dates in the header are the moment of the save, so they are cleared
// before the digest is taken. The digests belong to Debian 12's FFmpeg and
// sox: the fixtures and their decoding are theirs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/requirements.h"
#include "support/test_files.h"

namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// FNV-1a over the bytes: enough to tell one database from another.
std::uint64_t Digest(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3u;
  return hash;
}

// The creation and modification dates: bytes 36 to 43 of the header.
constexpr std::size_t kDatesOffset = 36;
constexpr std::size_t kDatesSize = 8;

#define FFMPEG "ffmpeg -nostdin -hide_banner -loglevel error -y -fflags +bitexact "
#define BITEXACT " -map_metadata -1 -flags:a +bitexact "

struct Case {
  const char* name;
  const char* input;    // the fixture's file name
  const char* make;     // the command that makes it; {} stands for its path
  std::vector<std::string> options;  // for quavette convert
  std::uint64_t digest;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"mp3_stereo_44100", "in.mp3",
       FFMPEG "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*(200+300*t)*t):s=44100:d=7.3'" BITEXACT
              "-c:a libmp3lame -b:a 128k {}",
       {}, 0xCBD2FBD19F1E5E92},
      {"mp3_span_cut", "in.mp3",
       FFMPEG "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*(200+300*t)*t):s=44100:d=7.3'" BITEXACT
              "-c:a libmp3lame -b:a 128k {}",
       {"--start", "00:00:03.100", "--end", "00:00:06.203"}, 0x6B05181CE382F74D},
      {"flac_24bit_48000", "in.flac",
       FFMPEG "-f lavfi -i 'aevalsrc=0.4*sin(2*PI*523*t)|0.4*sin(2*PI*659*t):s=48000:d=5.123'" BITEXACT
              "-sample_fmt s32 -c:a flac {}",
       {}, 0xD46CD9086A670807},
      {"aac_m4a_44100", "in.m4a",
       FFMPEG "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*330*t)*cos(2*PI*2*t)|0.2*sin(2*PI*990*t):s=44100:d=6.1'" BITEXACT
              "-c:a aac -b:a 96k {}",
       {}, 0xD13F3D7D6CD40620},
      {"opus_ogg_48000", "in.opus",
       FFMPEG "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*(300+200*t)*t)|0.5*sin(2*PI*440*t):s=48000:d=4.77'" BITEXACT
              "-c:a libopus -b:a 64k {}",
       {}, 0x75590B118E618F12},
      {"opus_span_cut", "in.opus",
       FFMPEG "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*(300+200*t)*t)|0.5*sin(2*PI*440*t):s=48000:d=12.34'" BITEXACT
              "-c:a libopus -b:a 64k {}",
       {"--start", "00:00:07.200", "--end", "00:00:09.901"}, 0x540586B3839DF433},
      {"vorbis_ogg_22050_mono", "in.ogg",
       FFMPEG "-f lavfi -i 'aevalsrc=0.6*sin(2*PI*700*t)*sin(2*PI*3*t):s=22050:d=3.91'" BITEXACT
              "-c:a libvorbis -q:a 3 {}",
       {}, 0xEC40A43D30E10935},
      {"vorbis_span_cut", "in.ogg",
       FFMPEG "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*(300+200*t)*t)|0.5*sin(2*PI*440*t):s=44100:d=9.87'" BITEXACT
              "-c:a libvorbis -q:a 4 {}",
       {"--start", "00:00:05.017", "--end", "00:00:08.500"}, 0x08143B02506E0C39},
      {"wav_7919_mono", "in.wav",
       FFMPEG "-f lavfi -i 'aevalsrc=0.7*sin(2*PI*300*t):s=7919:d=3.333'" BITEXACT "-c:a pcm_s16le {}",
       {}, 0xBAF110A151ED766C},
      {"wav_96000_float_stereo", "in.wav",
       FFMPEG "-f lavfi -i 'anoisesrc=c=pink:r=96000:a=0.3:d=2.2:s=11'" BITEXACT
              "-ac 2 -c:a pcm_f32le {}",
       {}, 0x90D5114241545B6D},
      {"sox_wav_37800_stereo", "in.wav", "sox -R -D -n -r 37800 -c 2 -b 16 {} synth 3.7 sine 220-880 sine 1000",
       {}, 0xB1D5372A544DCB38},
      {"sox_aiff_22254_gain", "in.aiff", "sox -R -D -n -r 22254 -c 1 -b 16 {} synth 2.9 square 150 vol 0.5",
       {"--gain", "-6.5"}, 0x34937E7A65432358},
      {"flac_normalize", "in.flac",
       FFMPEG "-f lavfi -i 'aevalsrc=0.1*sin(2*PI*523*t):s=32000:d=2.5'" BITEXACT "-c:a flac {}",
       {"--normalize"}, 0x5ADADCDEDF8FA2D3},
  };
  return cases;
}

class SavedBytes : public testing::TestWithParam<Case> {};

TEST_P(SavedBytes, MatchRecordedDigest) {
  REQUIRE_INSTALLED(testsupport::HaveFfmpeg(), "ffmpeg, which makes the fixtures, cannot be run");
  REQUIRE_INSTALLED(Shell("sox --version >/dev/null 2>&1"), "sox, which makes fixtures, cannot be run");
  const Case& c = GetParam();
  testsupport::ScratchDir scratch;
  const std::string input = scratch / c.input;
  std::string make = c.make;
  make.replace(make.find("{}"), 2, Quote(input));
  ASSERT_TRUE(Shell(make)) << make;

  const std::string output = scratch / "Saved Sound.prc";
  std::string convert = std::string(Quote(QUAVETTE_EXE)) + " convert " + Quote(input) + " -o " + Quote(output);
  for (const auto& option : c.options) convert += " " + Quote(option);
  ASSERT_TRUE(Shell(convert + " >/dev/null 2>&1")) << convert;

  std::vector<std::uint8_t> saved = testsupport::ReadFile(output);
  ASSERT_GT(saved.size(), kDatesOffset + kDatesSize);
  std::fill_n(saved.begin() + kDatesOffset, kDatesSize, 0);
  char actual[24];
  std::snprintf(actual, sizeof actual, "0x%016llX", static_cast<unsigned long long>(Digest(saved)));
  EXPECT_EQ(Digest(saved), c.digest) << c.name << ": " << saved.size() << " bytes, digest " << actual;
}

INSTANTIATE_TEST_SUITE_P(Inputs, SavedBytes, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace
