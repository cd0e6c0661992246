/*
 * Builds MIDI files in memory, hands them to midi::ReadMidiFile and checks either the figures it
 * returns or the reason it gives for refusing them. Two tables drive most of this: a row names its
 * case and holds a function that makes the bytes, and the suites Lengths and BadMidi turn the rows
 * into separate tests. Accepted files are judged by length, last tick, track count and number of
 * warnings, refused ones by a piece of the error text. The remaining tests cover the RIFF wrapper,
 * the caller's limits on events and length, and sample files read from disk.
 */
#include "midi/midi_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "support/midi_bytes.h"
#include "support/requirements.h"

namespace {

using namespace testsupport::midi;

// The array reference takes a four-letter literal with its terminator, and only the four letters
// are written. The length is little-endian, as RIFF has it, and leaves out the padding byte that
// makes an odd body even: a 5-byte body gets length 5 but takes 8 + 5 + 1 = 14 bytes.
Bytes RiffChunk(const char (&id)[5], const Bytes& body) {
  Bytes b(id, id + 4);
  for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<std::uint8_t>(body.size() >> shift));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}

// Packs an SMPTE time division: the high byte is the frame rate as a negative two's complement
// number, which also sets the top bit that tells it from ticks a quarter. Smpte(25, 40) is (231 <<
// 8) | 40, or 0xE728.
std::uint16_t Smpte(int fps, int ticksPerFrame) {
  return static_cast<std::uint16_t>(((256 - fps) << 8) | ticksPerFrame);
}

// 960 ticks at 480 a quarter are two quarters, and at the default tempo of 500,000 us a quarter
// that makes 1,000,000 us.
const Bytes kOneSecond = Smf(0, 480, {Track().Note(0, 960).End()});

// One accepted file and what must be read from it. The name becomes part of the test name, and
// warnings is how many the reader reports, not their text.
struct LengthCase {
  const char* name;
  std::function<Bytes()> make;
  std::int64_t lengthUs;
  std::int64_t lastTick;
  int tracks;
  std::size_t warnings;
};

// Lengths follow from ticks / ticks a quarter * tempo. With tempo zero ignored, 960 ticks stay at
// 250,000 us a quarter and last 500,000 us. SMPTE files use frames instead: 25 * 40 gives 1000
// ticks a second, and 3000 ticks at 100 a frame are 30 frames at 30000/1001 a second, which is
// 1,001,000 us.
const LengthCase kLengthCases[] = {
    {"default_tempo", [] { return kOneSecond; }, 1'000'000, 960, 1, 0},
    // 960 ticks at 1 s a quarter, then 960 at 0.25 s: the tempo map lives in track 2.
    {"tempo_map_in_later_track",
     [] {
       // Ignoring the second track's tempos would give four quarters at the default, 2,000,000 us,
       // instead of 2,500,000.
       return Smf(1, 480,
                  {Track().Note(0, 1920).End(), Track().Tempo(0, 1'000'000).Tempo(960, 250'000).End()});
     },
     2'500'000, 1920, 2, 0},
    {"same_tick_tempos_later_track_wins",
     [] {
       // Both tempos stand at tick 0, so track order decides; if the first track won, the one
       // quarter would last 250,000 us.
       return Smf(1, 480, {Track().Tempo(0, 250'000).Note(0, 480).End(), Track().Tempo(0, 1'000'000).End()});
     },
     1'000'000, 480, 2, 0},
    {"tempo_zero_keeps_previous",
     [] { return Smf(0, 480, {Track().Tempo(0, 250'000).Tempo(240, 0).Note(0, 720).End()}); }, 500'000, 960,
     1, 1},
    {"end_of_track_delta_counts", [] { return Smf(0, 480, {Track().Note(0, 480).End(480)}); }, 1'000'000, 960,
     1, 0},
    {"no_end_of_track_ends_at_chunk_end", [] { return Smf(0, 480, {Track().Note(0, 480)}); }, 500'000, 480, 1,
     0},
    {"events_after_end_of_track_ignored",
     [] { return Smf(0, 480, {Track().Note(0, 480).End().Note(0, 9600)}); }, 500'000, 480, 1, 0},
    {"smpte_25fps_ignores_tempo",
     [] { return Smf(1, Smpte(25, 40), {Track().Tempo(0, 2'000'000).Note(0, 2000).End()}); }, 2'000'000, 2000,
     1, 0},
    {"smpte_29_97fps", [] { return Smf(0, Smpte(29, 100), {Track().Note(0, 3000).End()}); }, 1'001'000, 3000,
     1, 0},
    {"format0_with_two_tracks",
     [] {
       // The length is that of the longest track, not the sum: 192 ticks at 96 a quarter. A second
       // track in format 0 is counted without a warning.
       return Smf(0, 96, {Track().Note(0, 96).End(), Track().Note(0, 192).End()});
     },
     1'000'000, 192, 2, 0},
    {"tracks_beyond_declared_count_ignored",
     [] {
       // The last argument is the track count put in the header. Reading the undeclared second
       // track would stretch the length to 960 / 96 * 0.5 s = 5 s.
       return Smf(0, 96, {Track().Note(0, 96).End(), Track().Note(0, 960).End()}, 1);
     },
     500'000, 96, 1, 0},
    {"unknown_chunk_skipped",
     [] {
       // The header declares two tracks, with a foreign chunk of odd length between them. The
       // reader has to step over it by its length to reach the second track, which is the one that
       // sets the 960 ticks.
       return Concat({Smf(1, 480, {Track().Note(0, 480).End()}, 2), Chunk("XFIH", Bytes(13, 0xFF)),
                      Chunk("MTrk", Track().Note(0, 960).End().bytes)});
     },
     1'000'000, 960, 2, 0},
    {"declared_tracks_missing", [] { return Smf(1, 480, {Track().Note(0, 960).End()}, 3); }, 1'000'000, 960,
     1, 1},
    // Running status goes on across meta and system exclusive events.
    {"running_status_sysex_and_meta",
     [] {
       // The events {60, 0} and {64, 90} carry no status byte and depend on the 0x90 of the first
       // event. The deltas 240 + 240 + 480 add up to tick 960.
       return Smf(0, 480,
                  {Track()
                       .Event(0, {0x90, 60, 100})
                       .Event(240, {0xF0, 0x03, 0x7E, 0x7F, 0xF7})
                       .Event(0, {0xFF, 0x01, 0x02, 'h', 'i'})
                       .Event(240, {60, 0})
                       .Event(480, {64, 90})
                       .End()});
     },
     1'000'000, 960, 1, 0},
    {"file_cut_inside_last_event",
     [] {
       // The text event announces 0x10 = 16 bytes but just two follow. Its delta of 480 does not
       // count, so the last tick stays at the end of the note.
       Bytes b = Smf(0, 480, {Track().Note(0, 480).Event(480, {0xFF, 0x01, 0x10, 'a', 'b'})});
       return b;
     },
     500'000, 480, 1, 1},
    {"file_cut_inside_track",
     [] {
       // The end-of-track event takes four bytes with its delta, so dropping six also cuts the
       // note's closing event. Only the note's start at tick 0 is left, hence length 0.
       Bytes b = kOneSecond;
       b.resize(b.size() - 6);
       return b;
     },
     0, 0, 1, 2},
    {"riff_rmid",
     [] {
       // The odd 5-byte LIST body is followed by a padding byte, which has to be skipped to find
       // the data chunk.
       return Riff("RMID", {RiffChunk("LIST", Bytes(5, 0)), RiffChunk("data", kOneSecond)});
     },
     1'000'000, 960, 1, 0},
};

class Lengths : public testing::TestWithParam<LengthCase> {};

TEST_P(Lengths, FollowTheTempoMapToTheLastEvent) {
  const LengthCase& c = GetParam();
  Bytes file = c.make();
  // The quick check must accept the damaged files of the table too, since ReadMidiFile still gets
  // a length from them.
  ASSERT_TRUE(midi::LooksLikeMidiFile(file));
  auto info = midi::ReadMidiFile(file);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->lengthUs, c.lengthUs);
  EXPECT_EQ(info->lastTick, c.lastTick);
  EXPECT_EQ(info->tracks, c.tracks);
  EXPECT_EQ(info->warnings.size(), c.warnings);
}

// GoogleTest takes only letters, digits and underscores in these names and wants them unique
// within the suite, which binds the name fields of the table.
INSTANTIATE_TEST_SUITE_P(All, Lengths, testing::ValuesIn(kLengthCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MidiFile, KeepsTheStandardMidiFileBytes) {
  Bytes wrapped = Riff("RMID", {RiffChunk("data", kOneSecond)});
  for (const Bytes& file : {kOneSecond, wrapped}) {
    auto info = midi::ReadMidiFile(file);
    ASSERT_TRUE(info) << info.error();
    // The smf field holds the bare MIDI bytes, so the wrapped file gives the same bytes as the
    // plain one.
    EXPECT_EQ(info->smf, kOneSecond);
    EXPECT_EQ(info->format, 0);
    EXPECT_EQ(info->ticksPerQuarter, 480);
    EXPECT_EQ(info->notes, 1);
    EXPECT_EQ(info->lengthMs(), 1000);
  }
  // The form type decides: a WAVE file is turned down although its data chunk holds a complete
  // MIDI file. Three bytes are too few for the MThd mark.
  EXPECT_FALSE(midi::LooksLikeMidiFile(Riff("WAVE", {RiffChunk("data", kOneSecond)})));
  EXPECT_FALSE(midi::LooksLikeMidiFile(Bytes{'M', 'T', 'h'}));
}

// One refused file. The reason is a fragment that must occur somewhere in the error text.
struct BadCase {
  const char* name;
  std::function<Bytes()> make;
  const char* reason;
};

// Both endless cases use 0x0FFFFFFF, the largest delta four bytes can hold. At 24 ticks a second
// it comes to about 129 days, and at one tick a quarter with the slowest tempo to far more.
const BadCase kBadCases[] = {
    {"running_status_at_start",
     [] {
       // Running status does not carry over from one track to the next, even though the first
       // track ends with one in force. Tracks are numbered from 1 in the messages.
       return Smf(1, 480, {Track().Note(0, 480).End(), Track().Event(0, {60, 100}).End()});
     },
     "track 2: an event uses running status with no status byte before it"},
    {"delta_longer_than_4_bytes",
     [] {
       // Four bytes with the continuation bit and then 0x01 make a five-byte delta. The note event
       // after it is well formed, so the delta is the one thing to refuse.
       return Smf(0, 480,
                  {Track().Event(0, {0x90, 60, 100}).Raw({0x81, 0x81, 0x81, 0x81, 0x01, 0x80, 60, 0}).End()});
     },
     "track 1: a delta time is longer than 4 bytes"},
    {"endless_delta", [] { return Smf(0, 1, {Track().Tempo(0, 0xFFFFFF).Note(0x0FFFFFFF, 0).End()}); },
     "would last more than 24 hours"},
    {"endless_smpte", [] { return Smf(0, Smpte(24, 1), {Track().Note(0x0FFFFFFF, 0).End()}); },
     "would last more than 24 hours"},
    {"format_2", [] { return Smf(2, 480, {Track().End()}); }, "format 2"},
    {"format_7", [] { return Smf(7, 480, {Track().End()}); }, "unknown MIDI file format 7"},
    {"zero_ticks_a_quarter", [] { return Smf(0, 0, {Track().End()}); }, "0 ticks a quarter"},
    {"unknown_smpte_rate", [] { return Smf(0, Smpte(23, 10), {Track().End()}); },
     "unknown SMPTE frame rate 23"},
    {"zero_ticks_a_frame", [] { return Smf(0, Smpte(25, 0), {Track().End()}); }, "0 ticks a frame"},
    {"header_cut",
     [] {
       Bytes b = kOneSecond;
       // Eleven bytes are the 8-byte chunk head and three of the six header bytes.
       b.resize(11);
       return b;
     },
     "header chunk is cut off"},
    {"header_length_lies",
     [] {
       Bytes b = kOneSecond;
       // Byte 6 belongs to the big-endian header length, turning 6 into 0x7F06, far more than the
       // file holds.
       b[6] = 0x7F;
       return b;
     },
     "header chunk runs past"},
    {"no_tracks",
     [] {
       Bytes b = kOneSecond;
       // Fourteen bytes are the complete header chunk and nothing else. A file short of some
       // tracks is read with a warning, but one without a single track is refused.
       b.resize(14);
       return b;
     },
     "holds no tracks"},
    {"not_midi", [] { return Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}; }, "not a RIFF MIDI"},
    {"rmid_without_data", [] { return Riff("RMID", {RiffChunk("LIST", Bytes(4, 0))}); }, "no 'data' chunk"},
    {"rmid_data_not_smf", [] { return Riff("RMID", {RiffChunk("data", Bytes(40, 1))}); }, "no 'MThd' header"},
    {"system_status_in_track", [] { return Smf(0, 480, {Track().Event(0, {0xF4}).End()}); },
     "status byte 0xF4"},
};

class BadMidi : public testing::TestWithParam<BadCase> {};

TEST_P(BadMidi, IsRefusedWithItsReason) {
  auto info = midi::ReadMidiFile(GetParam().make());
  ASSERT_FALSE(info);
  EXPECT_NE(info.error().find(GetParam().reason), std::string::npos) << info.error();
}

INSTANTIATE_TEST_SUITE_P(All, BadMidi, testing::ValuesIn(kBadCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MidiFile, WorkIsBoundedByItsLimits) {
  // Five notes count as ten events, a start and an end for each, and last 5 * 480 = 2400 ticks or
  // 2.5 s.
  Bytes tenEvents = Smf(0, 480, {Track().Note(0, 480).Note(0, 480).Note(0, 480).Note(0, 480).Note(0, 480)});
  EXPECT_TRUE(midi::ReadMidiFile(tenEvents, {.maxEvents = 10}));
  auto events = midi::ReadMidiFile(tenEvents, {.maxEvents = 9});
  ASSERT_FALSE(events);
  EXPECT_EQ(events.error(), "the file holds more than 9 events");

  // 2.5 s of music; the limit is inclusive.
  EXPECT_TRUE(midi::ReadMidiFile(tenEvents, {.maxLengthUs = 2'500'000}));
  EXPECT_FALSE(midi::ReadMidiFile(tenEvents, {.maxLengthUs = 2'499'999}));
  // The length limit has to hold for SMPTE timing as well: 2000 ticks at 1000 a second are exactly
  // 2,000,000 us.
  Bytes smpte = Smf(0, Smpte(25, 40), {Track().Note(0, 2000)});
  EXPECT_TRUE(midi::ReadMidiFile(smpte, {.maxLengthUs = 2'000'000}));
  EXPECT_FALSE(midi::ReadMidiFile(smpte, {.maxLengthUs = 1'999'999}));
}

TEST(MidiSamples, LengthsOfRealFiles) {
  REQUIRE_SHARED_SAMPLES("midi");
  const std::filesystem::path dir = testsupport::SharedSamples("midi");
  struct Sample {
    const char* file;
    int format;
    int tracks;
    double seconds;
  };
  const Sample samples[] = {
      {"freedoom_d_e4m4.mid", 1, 12, 155.86},  {"freedoom_d_read_m.mid", 1, 5, 128.07},
      {"freedoom_d_dm24.mid", 0, 1, 119.23},   {"freedoom_d_dm04.mid", 1, 18, 164.58},
      {"MIDIjl_tempo_change.mid", 1, 1, 9.45}, {"jazzsoft_test-2-tracks-type-0.mid", 0, 2, 4.5},
  };
  for (const Sample& s : samples) {
    std::ifstream in(dir / s.file, std::ios::binary);
    Bytes file(std::istreambuf_iterator<char>(in), {});
    // A sample that could not be opened reads as empty, so this names the file before the parser
    // is blamed.
    ASSERT_FALSE(file.empty()) << s.file;
    EXPECT_TRUE(midi::LooksLikeMidiFile(file)) << s.file;
    auto info = midi::ReadMidiFile(file);
    ASSERT_TRUE(info) << s.file << ": " << info.error();
    EXPECT_EQ(info->format, s.format) << s.file;
    EXPECT_EQ(info->tracks, s.tracks) << s.file;
    // The expected seconds are written to two decimals, so 10 ms of tolerance covers their
    // rounding.
    EXPECT_NEAR(info->lengthUs / 1e6, s.seconds, 0.010) << s.file;
  }
}

}  // namespace
