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

// The sound each file is made from, as `in.wav` in the scratch folder: the
// kinds of signal that make encoders behave differently (a Vorbis encoder
// switches block sizes on transients and speech, never on a chirp).
enum class Material { chirp, speechOverChord, clicks, noise, bursts };

struct Row {
  const char* name;
  const char* file;
  // A shell line, run in the scratch folder, that makes `file` from `in.wav`
  // (or from the files it names itself).
  const char* make;
  // The length the file states (an MP4 edit list), which stands over what
  // decoding yields (ffmpeg keeps the encoder's padding); -1 where the decode
  // is the length.
  std::int64_t declared = -1;
  Material material = Material::chirp;
};

// Seconds of the chirp each file is made from, and of the other materials.
constexpr int kSeconds = 24;
constexpr int kMaterialSeconds = 12;

bool Shell(const std::string& command);
std::string Quote(const std::string& text);

#define FF "ffmpeg -nostdin -hide_banner -loglevel error -y "

// Makes `in.wav` of the row's material in `dir`, 44.1 kHz.
bool MakeMaterial(Material material, const std::string& dir) {
  const std::string in = Quote(dir + "/in.wav");
  const std::string seconds = std::to_string(kMaterialSeconds);
  switch (material) {
    case Material::chirp:
      // A sample out of place changes the waveform it is compared with.
      return Shell(FF "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*(150*t+40*t*t)):s=44100:d=" + std::to_string(kSeconds) +
                   "\" -c:a pcm_s16le " + in);
    case Material::speechOverChord:
      return Shell("espeak-ng -w " + Quote(dir + "/speech.wav") +
                   " 'Seven lazy foxes jump over the quick brown dog, counting one two three four five, "
                   "then six seven eight nine ten, and they start again at the river.' && " FF
                   "-f lavfi -i 'sine=f=220:d=" + seconds + "' -f lavfi -i 'sine=f=277:d=" + seconds +
                   "' -i " + Quote(dir + "/speech.wav") +
                   " -filter_complex '[0][1]amix=2,aresample=44100[c];[2]aresample=44100,apad[s];"
                   "[s][c]amix=2:duration=shortest:normalize=0' -ac 2 -c:a pcm_s16le " + in);
    case Material::clicks:
      // A drum-like hit every 0.37 s, over a quiet hum.
      return Shell(FF "-f lavfi -i \"aevalsrc='0.8*sin(2*PI*90*t)*exp(-mod(t,0.37)*40)+"
                   "0.5*(random(0)-0.5)*exp(-mod(t,0.37)*300)+0.05*sin(2*PI*60*t)':s=44100:d=" + seconds +
                   "\" -c:a pcm_s16le " + in);
    case Material::noise:
      return Shell(FF "-f lavfi -i 'anoisesrc=c=pink:r=44100:a=0.4:d=" + seconds + ":s=7' -c:a pcm_s16le " + in);
    case Material::bursts:
      // Silence broken by 80 ms of tone and noise every 0.9 s.
      return Shell(FF "-f lavfi -i \"aevalsrc='if(lt(mod(t,0.9),0.08),0.6*sin(2*PI*1000*t)+"
                   "0.3*(random(0)-0.5),0)':s=44100:d=" + seconds + "\" -c:a pcm_s16le " + in);
  }
  return false;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Where `part` sits in `whole` near `at`, as an offset from it, for the
// message when it is misplaced.
std::string Misplacement(const std::vector<float>& part, const std::vector<float>& whole, std::int64_t at) {
  constexpr std::int64_t kReach = 6000;
  std::int64_t best = 0;
  double bestCorrelation = -2;
  for (std::int64_t lag = -kReach; lag <= kReach; ++lag) {
    const double c = mediatest::CorrelationAt(part, whole, at + lag);
    if (c > bestCorrelation) {
      bestCorrelation = c;
      best = lag;
    }
  }
  if (bestCorrelation < 0.99) return "more than " + std::to_string(kReach) + " samples";
  return std::to_string(best) + " samples";
}

class SamplePositionTest : public MediaTest, public ::testing::WithParamInterface<Row> {};

TEST_P(SamplePositionTest, SpansAndLengthFollowTheWholeDecode) {
  const Row& row = GetParam();
  const std::string file = Scratch(row.file);
  ASSERT_TRUE(MakeMaterial(row.material, Scratch("")));
  std::string make = row.make;
  for (std::size_t at; (at = make.find("$D")) != std::string::npos;) make.replace(at, 2, Quote(Scratch("")));
  ASSERT_TRUE(Shell("cd " + Quote(Scratch("")) + " && " + make)) << make;

  const std::vector<float> whole = mediatest::DecodeWhole(file, Scratch("whole.raw"));
  ASSERT_FALSE(whole.empty());

  std::unique_ptr<media::SoundSource> source;
  ASSERT_EQ(testsupport::Take(media::OpenDecodedSource(file), source), media::noErr);
  const std::int64_t rate = source->Rate();
  const auto channels = static_cast<std::size_t>(source->Channels());
  const std::int64_t frames = source->Frames();
  const std::int64_t expected = row.declared >= 0 ? row.declared : static_cast<std::int64_t>(whole.size());
  EXPECT_EQ(frames, expected) << "length of " << row.name;

  const std::int64_t starts[] = {rate / 2 + 11, rate * 3 + 5, rate * 7 + rate / 3, frames / 2 + 321,
                                 rate * 13 + 777, frames - rate - 1234};
  // Spans long enough to hold a burst of the sparsest material.
  const std::int64_t count = rate;
  for (const std::int64_t start : starts) {
    if (start < 0 || start + count > frames) continue;
    const std::vector<float> part = mediatest::Mono(mediatest::ReadSpan(*source, start, count), channels);
    ASSERT_EQ(static_cast<std::int64_t>(part.size()), count) << "span at " << start;
    if (start + count + 2 > static_cast<std::int64_t>(whole.size())) continue;
    // At the very place: it matches there, and better than one or two
    // samples either side, which a sample out of place would not.
    const double correlation = mediatest::CorrelationAt(part, whole, start);
    bool best = true;
    for (const std::int64_t lag : {-2, -1, 1, 2}) best = best && correlation > mediatest::CorrelationAt(part, whole, start + lag);
    EXPECT_TRUE(correlation >= 0.999 && best)
        << row.name << ": span at " << start << " is off by " << Misplacement(part, whole, start)
        << " (correlation " << correlation << " at its place)";
  }
}

// Each row's shell line runs in the test's scratch folder.
constexpr auto kSpeech = Material::speechOverChord;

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
        Row{"ima_adpcm_fact", "a.wav", FF "-i in.wav -c:a adpcm_ima_wav a.wav"},
        // The bundled sample.
        Row{"bundled_sample", "hello.ogg", "cp '" QUAVETTE_SOURCE_DIR "/examples/hello.ogg' hello.ogg"},
        // Speech over a chord, in every coding.
        Row{"speech_mp3_cbr", "a.mp3", FF "-i in.wav -c:a libmp3lame -b:a 128k a.mp3", -1, kSpeech},
        Row{"speech_mp3_vbr", "a.mp3", FF "-i in.wav -c:a libmp3lame -q:a 4 a.mp3", -1, kSpeech},
        Row{"speech_mp3_no_xing", "a.mp3", FF "-i in.wav -c:a libmp3lame -b:a 96k -write_xing 0 a.mp3", -1, kSpeech},
        Row{"speech_mp2", "a.mp2", FF "-i in.wav -c:a mp2 a.mp2", -1, kSpeech},
        Row{"speech_aac_adts", "a.aac", FF "-i in.wav -c:a aac -aac_pns 0 -f adts a.aac", -1, kSpeech},
        Row{"speech_aac_m4a", "a.m4a", FF "-i in.wav -c:a aac -aac_pns 0 a.m4a", 44100 * kMaterialSeconds, kSpeech},
        Row{"speech_vorbis_q0", "a.ogg", FF "-i in.wav -c:a libvorbis -q:a 0 a.ogg", -1, kSpeech},
        Row{"speech_vorbis_q4", "a.ogg", FF "-i in.wav -c:a libvorbis -q:a 4 a.ogg", -1, kSpeech},
        Row{"speech_vorbis_q8", "a.ogg", FF "-i in.wav -c:a libvorbis -q:a 8 a.ogg", -1, kSpeech},
        Row{"speech_opus", "a.opus", FF "-i in.wav -c:a libopus a.opus", -1, kSpeech},
        Row{"speech_flac_ogg", "a.oga", FF "-i in.wav -c:a flac -f ogg a.oga", -1, kSpeech},
        Row{"speech_speex_ogg", "a.spx", FF "-i in.wav -ar 16000 -c:a libspeex -f ogg a.spx", -1, kSpeech},
        Row{"speech_aac_adts_id3", "a.aac", FF "-i in.wav -c:a aac -aac_pns 0 -f adts -write_id3v2 1 a.aac", -1,
            kSpeech},
        Row{"speech_ac3", "a.ac3", FF "-i in.wav -c:a ac3 a.ac3", -1, kSpeech},
        Row{"speech_eac3", "a.eac3", FF "-i in.wav -c:a eac3 a.eac3", -1, kSpeech},
        Row{"speech_dts", "a.dts", FF "-i in.wav -c:a dca -strict -2 a.dts", -1, kSpeech},
        Row{"speech_wma", "a.wma", FF "-i in.wav -c:a wmav2 a.wma", -1, kSpeech},
        // Transients, noise and silence broken by bursts, where encoders
        // switch their block sizes and frame types most.
        Row{"clicks_vorbis_q0", "a.ogg", FF "-i in.wav -c:a libvorbis -q:a 0 a.ogg", -1, Material::clicks},
        Row{"clicks_vorbis_q8", "a.ogg", FF "-i in.wav -c:a libvorbis -q:a 8 a.ogg", -1, Material::clicks},
        Row{"clicks_opus", "a.opus", FF "-i in.wav -c:a libopus a.opus", -1, Material::clicks},
        Row{"clicks_mp3_vbr", "a.mp3", FF "-i in.wav -c:a libmp3lame -q:a 2 a.mp3", -1, Material::clicks},
        Row{"clicks_aac_adts", "a.aac", FF "-i in.wav -c:a aac -aac_pns 0 -f adts a.aac", -1, Material::clicks},
        Row{"noise_vorbis_q4", "a.ogg", FF "-i in.wav -c:a libvorbis -q:a 4 a.ogg", -1, Material::noise},
        Row{"noise_opus", "a.opus", FF "-i in.wav -c:a libopus a.opus", -1, Material::noise},
        Row{"noise_mp3_cbr", "a.mp3", FF "-i in.wav -c:a libmp3lame -b:a 128k a.mp3", -1, Material::noise},
        Row{"bursts_vorbis_q4", "a.ogg", FF "-i in.wav -c:a libvorbis -q:a 4 a.ogg", -1, Material::bursts},
        Row{"bursts_opus", "a.opus", FF "-i in.wav -c:a libopus a.opus", -1, Material::bursts},
        Row{"bursts_mp3_vbr", "a.mp3", FF "-i in.wav -c:a libmp3lame -q:a 4 a.mp3", -1, Material::bursts},
        Row{"bursts_aac_m4a", "a.m4a", FF "-i in.wav -c:a aac -aac_pns 0 a.m4a", 44100 * kMaterialSeconds,
            Material::bursts}),
    [](const ::testing::TestParamInfo<Row>& param) { return std::string(param.param.name); });

}  // namespace
