// Exact lengths: the fast count (packets where they tell their sample
// counts) must equal a full decode under the length rule, for every format,
// and equal the true length where the file records it.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "media/decoded_source.h"
#include "media/sound_source.h"
#include "media_test_support.h"
#include "support/media_result.h"
#include "support/requirements.h"
#include "support/tone_frequency.h"

namespace {

using mediatest::Fixture;
using mediatest::MediaTest;

class LengthTest : public MediaTest {};

// Writes a WAVE file of a tone broken by silence, with bursts of noise (and,
// with `hiss`, a little steady noise): block switches in every lossy coder.
void WriteBursts(const std::string& path, const std::string& seconds, bool hiss) {
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
      "\"aevalsrc='0.4*sin(2*PI*330*t)*lt(mod(t,4),2.5)+0.6*(random(0)-0.5)*lt(mod(t,1.3),0.04)" +
      std::string(hiss ? "+0.05*(random(1)-0.5)" : "") + "':s=44100:d=" + seconds + "\" '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The frames of an ADTS stream, from the first: 7 bytes of header, whose bits
// 30-42 give the frame's length.
std::vector<std::pair<std::size_t, std::size_t>> AdtsFrames(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::pair<std::size_t, std::size_t>> frames;
  for (std::size_t at = 0; at + 7 <= bytes.size();) {
    const std::size_t length = (static_cast<std::size_t>(bytes[at + 3] & 3) << 11) |
                               (static_cast<std::size_t>(bytes[at + 4]) << 3) | (bytes[at + 5] >> 5);
    EXPECT_TRUE(bytes[at] == 0xFF && length >= 7 && at + length <= bytes.size()) << "ADTS frame at " << at;
    if (length < 7) break;
    frames.emplace_back(at, length);
    at += length;
  }
  return frames;
}

// Overwrites the payload of the ADTS frames at the given indices, keeping
// their headers: whole frames that make no sound.
void GarbleAdts(std::vector<std::uint8_t>& bytes, const std::vector<std::size_t>& which) {
  const auto frames = AdtsFrames(bytes);
  for (const std::size_t i : which) {
    ASSERT_LT(i, frames.size());
    const auto [at, length] = frames[i];
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 7),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + length), std::uint8_t{0xFF});
  }
}

// Adds `delta` to the granule position of the Ogg pages [first, last) (from
// the end where negative), with each page's checksum made again: the clock
// of a stream cut and joined, or whose counter jumps.
void ShiftGranules(std::vector<std::uint8_t>& bytes, int first, int last, std::int64_t delta) {
  std::vector<std::pair<std::size_t, std::size_t>> pages;
  for (std::size_t at = 0; at + 27 <= bytes.size();) {
    ASSERT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), "OggS"));
    const std::size_t segments = bytes[at + 26];
    std::size_t size = 27 + segments;
    for (std::size_t i = 0; i < segments && at + 27 + i < bytes.size(); ++i) size += bytes[at + 27 + i];
    ASSERT_LE(at + size, bytes.size());
    pages.emplace_back(at, size);
    at += size;
  }
  const auto index = [&](int i) { return i < 0 ? static_cast<int>(pages.size()) + i : i; };
  for (int p = index(first); p < index(last); ++p) {
    const auto [at, size] = pages[static_cast<std::size_t>(p)];
    std::uint64_t granule = 0;
    for (int b = 7; b >= 0; --b) granule = granule << 8 | bytes[at + 6 + static_cast<std::size_t>(b)];
    granule += static_cast<std::uint64_t>(delta);
    for (int b = 0; b < 8; ++b) bytes[at + 6 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(granule >> (8 * b));
    // The page's CRC-32 (polynomial 0x04c11db7, no reflection), taken with
    // its own field zeroed.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 22), 4, std::uint8_t{0});
    std::uint32_t crc = 0;
    for (std::size_t i = at; i < at + size; ++i) {
      crc ^= static_cast<std::uint32_t>(bytes[i]) << 24;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int b = 0; b < 4; ++b) bytes[at + 22 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(crc >> (8 * b));
  }
}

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
    // The lavfi source; {} stands for rate and duration. A chirp unless said.
    const char* signal = "aevalsrc=0.5*sin(2*PI*(150*t+400*t*t)):{}";
  } cases[] = {
      {"a.opus", "-c:a libopus -b:a 48k", 48000, 2, 7.777},
      {"b.opus", "-c:a libopus -b:a 24k", 48000, 1, 1.2345},
      {"c.opus", "-c:a libopus -frame_duration 60", 48000, 2, 3.0007},
      {"d.opus", "-c:a libopus -frame_duration 2.5", 24000, 1, 0.5003},
      {"e.opus", "-c:a libopus", 48000, 1, 0.0031},
      {"f.opus", "-c:a libopus", 48000, 2, 0.0401},
      // A chirp on one side and a steady tone on the other: Opus settles on
      // the tone only after several hundred milliseconds of pre-roll.
      {"g.opus", "-c:a libopus -b:a 64k", 48000, 2, 12.34, true,
       "aevalsrc=0.5*sin(2*PI*(300+200*t)*t)|0.5*sin(2*PI*440*t):{}"},
      // A voice-like warble at 16 kHz coded for speech (SILK): its
      // predictors take more than half a second to settle after a seek.
      {"h.opus", "-c:a libopus -b:a 16k -application voip", 16000, 1, 9.5, true,
       "aevalsrc=0.5*sin(2*PI*(200+50*sin(2*PI*3*t))*t)*(0.6+0.4*sin(2*PI*0.5*t)):{}"},
      {"h.webm", "-c:a libopus -b:a 16k -application voip", 16000, 1, 9.5, true,
       "aevalsrc=0.5*sin(2*PI*(200+50*sin(2*PI*3*t))*t)*(0.6+0.4*sin(2*PI*0.5*t)):{}"},
      {"a.ogg", "-c:a libvorbis -q:a 4", 44100, 2, 6.0001},
      {"b.ogg", "-c:a libvorbis -q:a 0", 11025, 1, 5.4321},
      {"c.ogg", "-c:a libvorbis", 48000, 2, 0.05},
      {"d.ogg", "-c:a libvorbis", 22050, 1, 0.001},
      {"a.mp3", "-c:a libmp3lame -b:a 128k", 44100, 2, 2.3456, false},
      {"b.mp3", "-c:a libmp3lame", 8000, 1, 1.111, false},
      // Without noise substitution, whose decoder draws noise from a
      // generator that runs from the start, so that a span is the same
      // however it was reached.
      {"a.m4a", "-c:a aac -b:a 96k -aac_pns 0", 44100, 2, 3.21, false},
      {"b.m4a", "-c:a aac -aac_pns 0", 22050, 1, 1.0101, false},
      {"a.flac", "-c:a flac", 44100, 2, 2.5, false},
      {"b.flac", "-c:a flac", 96000, 1, 0.0777, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.seconds) + " s");
    const std::string path = Scratch(c.file);
    std::string signal = c.signal;
    signal.replace(signal.find("{}"), 2, "s=" + std::to_string(c.rate) + ":d=" + std::to_string(c.seconds));
    const std::string make = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i '" + signal + "' -ac " +
                             std::to_string(c.channels) + " " + c.options + " '" + path + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;

    std::unique_ptr<media::SoundSource> counted, decoded;
    ASSERT_EQ(testsupport::Take(media::OpenDecodedSource(path, {.countByDecoding = false}), counted), media::noErr);
    ASSERT_EQ(testsupport::Take(media::OpenDecodedSource(path, {.countByDecoding = true}), decoded), media::noErr);
    const std::int64_t frames = decoded->Frames();
    ASSERT_EQ(counted->Frames(), frames);
    const std::vector<float> whole = mediatest::ReadSpan(*counted, 0, frames);
    EXPECT_EQ(static_cast<std::int64_t>(whole.size()) / counted->Channels(), frames);
    if (c.indexAsDecoding) {
      EXPECT_TRUE(mediatest::ReadSpan(*decoded, 0, frames) == whole);
    }

    // Spans reached by seeking hold what ffmpeg's own decode of the whole
    // file holds at the same place: to the bit but for the float rounding of
    // a decoder that settled from another point (Opus). A pre-roll too short
    // for the decoder to settle shows here, in every lossy coding.
    // (A file of a few packets is left out: the ffmpeg command line does not
    // apply the end trim where it meets the start's.)
    const std::int64_t count = std::max<std::int64_t>(1, counted->Rate() / 4);
    if (frames < 2 * count) continue;
    const std::vector<float> reference = mediatest::DecodeWhole(path, Scratch("whole.raw"), false);
    const auto channels = static_cast<std::size_t>(counted->Channels());
    // (ffmpeg's command line keeps what an M4A's edit list trims from the
    // end; it trims the start as this layer does.)
    ASSERT_GE(static_cast<std::int64_t>(reference.size() / channels), frames);
    // Starts spread over the file, odd places and the very end: how far a
    // decoder still is from settled depends on where the seek lands.
    std::vector<std::int64_t> starts = {frames / 3, frames / 2 + 123, frames - frames / 5 - 7, frames - count};
    for (int eighth = 1; eighth < 8; ++eighth) starts.push_back(frames * eighth / 8 + eighth * 37);
    for (const std::int64_t start : starts) {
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

TEST_F(LengthTest, LongLossyFilesCountedByTheirPacketsEndWhereTheirDecodeEnds) {
  // 35 s (long enough to be counted by packets, not decoded whole) of a tone
  // broken by bursts and silence, in the codings counted by their packets,
  // whole, cut off inside their last frame and with last frames whose
  // headers promise sound their payload does not hold, with and without tags
  // before the first frame: each length is what ffmpeg's decode yields, and
  // what this layer's own full decode yields.
  REQUIRE_INSTALLED(testsupport::HaveFfmpeg(), "ffmpeg, which makes the fixtures, cannot be run");
  const std::string wave = Scratch("in.wav");
  WriteBursts(wave, "35", false);
  const struct {
    const char* file;
    const char* options;
    std::int64_t cut;  // bytes cut off the end
    int garbled = 0;   // ADTS frames at the end whose payload is overwritten: whole headers, no sound
  } cases[] = {
      {"cbr.mp3", "-c:a libmp3lame -b:a 128k", 0},
      {"cbr-cut.mp3", "-c:a libmp3lame -b:a 128k", 100},
      {"vbr.mp3", "-c:a libmp3lame -q:a 4", 0},
      {"no-xing.mp3", "-c:a libmp3lame -b:a 96k -write_xing 0", 0},
      {"a.mp2", "-c:a mp2", 0},
      {"a.aac", "-c:a aac -aac_pns 0 -f adts", 0},
      // The last frames are silence of 11 bytes, 7 of them the header: cut
      // inside the last payload, and inside a header.
      {"cut-payload.aac", "-ar 16000 -c:a aac -aac_pns 0 -f adts", 2},
      {"cut-header.aac", "-ar 16000 -c:a aac -aac_pns 0 -f adts", 40},
      {"garbled.aac", "-ar 16000 -c:a aac -aac_pns 0 -f adts", 0, 3},
      {"tagged.aac", "-c:a aac -aac_pns 0 -f adts -write_id3v2 1 -metadata title=tagged", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Scratch(c.file);
    const std::string make = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + wave + "' " + c.options + " '" +
                             path + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    std::vector<std::uint8_t> bytes = mediatest::ReadBytes(path);
    bytes.resize(bytes.size() - static_cast<std::size_t>(c.cut));
    if (c.garbled > 0) {
      const std::size_t frames = AdtsFrames(bytes).size();
      std::vector<std::size_t> last;
      for (int i = 1; i <= c.garbled; ++i) last.push_back(frames - static_cast<std::size_t>(i));
      GarbleAdts(bytes, last);
    }
    mediatest::WriteBytes(path, bytes);
    const std::int64_t counted = Frames(path, false);
    EXPECT_EQ(counted, Frames(path, true));
    EXPECT_EQ(counted, static_cast<std::int64_t>(mediatest::DecodeWhole(path, Scratch("whole.raw")).size()));
  }
}

// Each way of counting is taken where the file allows it, and given up, for
// a full decode, by the check that exists for the way the file misbehaves:
// files cut, joined, garbled or restamped as real files are. Either way the
// count is what a full decode yields.
TEST_F(LengthTest, EachFileIsCountedTheFastestWayItsChecksAllow) {
  REQUIRE_INSTALLED(testsupport::HaveFfmpeg(), "ffmpeg, which makes the fixtures, cannot be run");
  const std::string wave = Scratch("in.wav");
  WriteBursts(wave, "35", true);
  const auto ffmpeg = [&](const std::string& in, const std::string& options, const std::string& out) {
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y " + in + " " + options + " '" + Scratch(out) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return Scratch(out);
  };
  const auto encode = [&](const std::string& options, const std::string& out) {
    return ffmpeg("-i '" + wave + "'", options, out);
  };
  const auto edit = [&](const std::string& path, const std::function<void(std::vector<std::uint8_t>&)>& change) {
    std::vector<std::uint8_t> bytes = mediatest::ReadBytes(path);
    change(bytes);
    mediatest::WriteBytes(path, bytes);
    return path;
  };
  const auto join = [&](const std::vector<std::string>& parts, const std::string& out) {
    std::vector<std::uint8_t> bytes;
    for (const std::string& part : parts) {
      const std::vector<std::uint8_t> more = mediatest::ReadBytes(part);
      bytes.insert(bytes.end(), more.begin(), more.end());
    }
    mediatest::WriteBytes(Scratch(out), bytes);
    return Scratch(out);
  };
  constexpr const char* kClock = "container clock";
  constexpr const char* kPackets = "packet headers";
  constexpr const char* kDecoding = "full decode";
  constexpr const char* kOffClock = "a packet's timestamp is not where the packets before it end";
  const struct {
    const char* what;
    std::function<std::string()> make;
    const char* way;
    const char* fallback;
  } cases[] = {
      {"MP3", [&] { return encode("-c:a libmp3lame -b:a 128k", "a.mp3"); }, kPackets, ""},
      {"ADTS", [&] { return encode("-ar 16000 -c:a aac -aac_pns 0 -f adts", "a.aac"); }, kPackets, ""},
      {"M4A", [&] { return encode("-c:a aac -aac_pns 0", "a.m4a"); }, kPackets, ""},
      {"FLAC", [&] { return encode("-c:a flac", "a.flac"); }, kClock, ""},
      // Plain PCM is stamped by the place of its bytes: no sample is read
      // to count it, and a file cut short ends where its bytes do.
      {"WAV", [&] { return wave; }, kClock, ""},
      {"AIFF of 24 bits", [&] { return encode("-c:a pcm_s24be", "a.aiff"); }, kClock, ""},
      {"WAV cut short of what its header states",
       [&] {
         return edit(encode("-c:a pcm_s16le", "cut.wav"), [](std::vector<std::uint8_t>& b) { b.resize(b.size() * 3 / 5 + 1); });
       },
       kClock, ""},
      {"Vorbis", [&] { return encode("-c:a libvorbis -q:a 3", "a.ogg"); }, kClock, ""},
      {"Opus", [&] { return encode("-c:a libopus -b:a 48k", "a.opus"); }, kClock, ""},
      // Its last seconds start on a page whose first packet is stamped ahead
      // of its samples (a block-size switch): the next packet places it.
      {"Vorbis of 32.7 s",
       [&] {
         WriteBursts(Scratch("short.wav"), "32.7", false);
         return ffmpeg("-i '" + Scratch("short.wav") + "'", "-c:a libvorbis -q:a 3", "b.ogg");
       },
       kClock, ""},
      // Cut from a longer stream, its first granule far from zero.
      {"Opus cut from a broadcast",
       [&] { return ffmpeg("-ss 7.3 -i '" + encode("-c:a libopus -b:a 48k", "a.opus") + "'", "-c copy -copyts",
                           "cut.opus"); },
       kClock, ""},
      // Two files joined: the second one's tag is a packet that makes no sound.
      {"MP3s joined with a tag between",
       [&] { return join({ffmpeg("-t 20 -i '" + wave + "'", "-c:a libmp3lame -b:a 128k", "j1.mp3"),
                          ffmpeg("-ss 20 -i '" + wave + "'", "-c:a libmp3lame -q:a 4", "j2.mp3")},
                         "joined.mp3"); },
       kPackets, ""},
      // A Vorbis stream cut anywhere: its first packet makes no sound.
      {"Vorbis cut from a broadcast",
       [&] { return ffmpeg("-ss 7.3 -i '" + encode("-c:a libvorbis -q:a 3", "a.ogg") + "'", "-c copy -copyts",
                           "cut.ogg"); },
       kDecoding, "the timestamps near the start disagree with the samples"},
      {"Vorbis whose first audio page's granule is low",
       [&] { return edit(encode("-c:a libvorbis -q:a 3", "low.ogg"), [](auto& b) { ShiftGranules(b, 2, 3, -3000); }); },
       kDecoding, "a frame near the start is stamped behind its samples"},
      {"Opus whose first audio page's granule is low",
       [&] { return edit(encode("-c:a libopus -b:a 48k", "low.opus"), [](auto& b) { ShiftGranules(b, 2, 3, -3000); }); },
       kDecoding, kOffClock},
      {"Opus whose granules jump a second ahead",
       [&] { return edit(encode("-c:a libopus -b:a 48k", "jump.opus"), [](auto& b) { ShiftGranules(b, 10, -1, 48000); }); },
       kDecoding, kOffClock},
      {"Vorbis whose granules step back",
       [&] { return edit(encode("-c:a libvorbis -q:a 3", "back.ogg"), [](auto& b) { ShiftGranules(b, 10, 11, -5000); }); },
       kDecoding, kOffClock},
      {"Vorbis whose granule jumps in its last seconds",
       [&] { return edit(encode("-c:a libvorbis -q:a 3", "late.ogg"), [](auto& b) { ShiftGranules(b, -3, -2, 5000); }); },
       kDecoding, kOffClock},
      {"AAC in MPEG-TS with a gap in its timestamps",
       [&] { return ffmpeg("-i '" + encode("-ar 48000 -c:a aac -aac_pns 0 -f mpegts", "a.ts") + "'",
                           "-c copy -bsf:a 'setts=ts=if(gte(N\\,300)\\,PTS+960\\,PTS)' -f mpegts", "gap.ts"); },
       kDecoding, kOffClock},
      // 12 s at 44.1 kHz, 12 s at 48 kHz and 11 s at 44.1 kHz again: the
      // middle part's packets last no whole number of the first's frames.
      {"MP3s joined with a rate change before the tail",
       [&] { return join({ffmpeg("-t 12 -i '" + wave + "'", "-c:a libmp3lame -b:a 128k -write_xing 0", "r1.mp3"),
                          ffmpeg("-ss 12 -t 12 -i '" + wave + "'", "-ar 48000 -c:a libmp3lame -write_xing 0", "r2.mp3"),
                          ffmpeg("-ss 24 -i '" + wave + "'", "-c:a libmp3lame -write_xing 0", "r3.mp3")},
                         "rates.mp3"); },
       kDecoding, "a packet's duration is no whole number of frames"},
      // Two FLAC files joined: the second one's frames are numbered from its
      // own start, and its header lies between.
      {"FLACs joined, the second shorter",
       [&] { return join({ffmpeg("-t 20 -i '" + wave + "'", "-c:a flac", "f1.flac"),
                          ffmpeg("-ss 20 -t 10 -i '" + wave + "'", "-c:a flac", "f2.flac")},
                         "joined.flac"); },
       kDecoding, "a packet states no duration"},
      {"FLACs joined, the second of a second",
       [&] { return join({ffmpeg("-t 20 -i '" + wave + "'", "-c:a flac", "f1.flac"),
                          ffmpeg("-ss 20 -t 1 -i '" + wave + "'", "-c:a flac", "f3.flac")},
                         "joined-short.flac"); },
       kDecoding, "a packet states no duration"},
      // Frames whose headers promise sound their payload does not hold.
      {"a short ADTS stream garbled in the middle",
       [&] { return edit(ffmpeg("-t 10 -i '" + wave + "'", "-ar 16000 -c:a aac -aac_pns 0 -f adts", "short.aac"),
                         [](auto& b) { GarbleAdts(b, {70, 71, 72}); }); },
       kDecoding, "a lossy sound under 30 s is decoded whole"},
      {"an ADTS stream garbled before sound near its end",
       [&] { return edit(encode("-ar 16000 -c:a aac -aac_pns 0 -f adts", "near-end.aac"), [](auto& b) {
           const std::size_t frames = AdtsFrames(b).size();
           GarbleAdts(b, {frames - 28, frames - 27});
         }); },
       kDecoding, "a packet that makes no sound comes before others that do"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.make();
    std::unique_ptr<media::SoundSource> source;
    ASSERT_EQ(testsupport::Take(media::OpenDecodedSource(path), source), media::noErr);
    EXPECT_EQ(source->HowCounted().way, std::string_view(c.way));
    EXPECT_EQ(source->HowCounted().fallback, std::string_view(c.fallback));
    EXPECT_EQ(source->Frames(), Frames(path, true));
  }
}

TEST_F(LengthTest, AStreamWhoseRateChangesIsReadPartByPartAtItsFirstRate) {
  // Two MP3 files joined, 440 Hz at 44.1 kHz then 660 Hz at 48 kHz: the
  // second part is brought to 44.1 kHz, so that it lasts as long and sounds
  // as high as it does alone.
  REQUIRE_INSTALLED(testsupport::HaveFfmpeg(), "ffmpeg, which makes the fixtures, cannot be run");
  const auto make = [&](const std::string& name, int hz, int rate) {
    const std::string path = Scratch(name);
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i 'sine=" +
                                std::to_string(hz) + ":d=2:r=" + std::to_string(rate) +
                                "' -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  };
  const std::string first = make("first.mp3", 440, 44100), second = make("second.mp3", 660, 48000);
  std::vector<std::uint8_t> joined = mediatest::ReadBytes(first);
  const std::vector<std::uint8_t> tail = mediatest::ReadBytes(second);
  joined.insert(joined.end(), tail.begin(), tail.end());
  const std::string path = Scratch("joined.mp3");
  mediatest::WriteBytes(path, joined);

  const std::int64_t firstFrames = Frames(first, false), secondFrames = Frames(second, false);
  std::unique_ptr<media::SoundSource> source;
  ASSERT_EQ(testsupport::Take(media::OpenDecodedSource(path), source), media::noErr);
  EXPECT_EQ(source->Rate(), 44100);
  // The second part's frames at 44.1 kHz, to within the frame that its
  // start trim takes when it is decoded alone.
  EXPECT_NEAR(static_cast<double>(source->Frames()), static_cast<double>(firstFrames + secondFrames * 44100 / 48000),
              1152.0);
  EXPECT_EQ(source->Frames(), Frames(path, true));

  const std::vector<float> early = mediatest::ReadSpan(*source, 22050, 44100);
  const std::vector<float> late = mediatest::ReadSpan(*source, firstFrames + 22050, 44100);
  ASSERT_EQ(late.size(), 44100u);
  EXPECT_NEAR(testsupport::ToneFrequency(early, 44100), 440.0, 1.0);
  EXPECT_NEAR(testsupport::ToneFrequency(late, 44100), 660.0, 1.0);
  // Spans of the second part are the frames a whole read gives there.
  const std::vector<float> whole = mediatest::ReadSpan(*source, 0, source->Frames());
  ASSERT_EQ(static_cast<std::int64_t>(whole.size()), source->Frames());
  EXPECT_TRUE(std::equal(late.begin(), late.end(), whole.begin() + firstFrames + 22050));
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
