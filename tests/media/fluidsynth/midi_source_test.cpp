/*
 * Opens MIDI files as stereo sound sources and checks their length, the timing of their notes,
 * random access and the errors given for bad input. The tests build small files in memory with
 * Track and Smf, open them through Open or OpenMidiSource, and measure the interleaved samples
 * that ReadSpan returns. TimingCases feeds both the length test and the audible timing test, so
 * one row must be right for both. Tests that need a working soundfont begin with
 * REQUIRE_SOUNDFONT; the refusal tests do without it.
 */
#include "media/midi_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "midi/midi_file.h"
#include "support/midi_bytes.h"
#include "support/requirements.h"
#include "support/span_reader.h"
#include "support/test_files.h"
#include "support/media_result.h"

namespace {

using namespace testsupport::midi;
using media::kMidiRate;

// A track that starts by choosing an organ, whose notes sound until they are
// released.
Track Organ() { return Track().Event(0, {0xC0, 19}); }

// Sets an environment variable for one test and puts the old value back.
class EnvOverride {
 public:
  EnvOverride(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // An empty old_ means the variable was not set, which differs from being set to an empty string,
  // so it is removed rather than set to "".
  ~EnvOverride() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // A copy would restore the variable a second time, possibly after a later override had set it.
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// A failed open is recorded without stopping the test, since a fatal assertion cannot be used in a
// function that returns a value. Callers must therefore check the result for null before using it.
std::unique_ptr<media::SoundSource> Open(const Bytes& file) {
  std::unique_ptr<media::SoundSource> source;
  std::string why;
  EXPECT_EQ(testsupport::Take(media::OpenMidiSource(file), source, &why), media::noErr) << why;
  return source;
}

using testsupport::ReadSpan;

// Truncates to a whole frame: at 22050 frames a second, 1.75 s is 38587.5 and gives 38587.
std::int64_t FrameAt(double seconds) { return static_cast<std::int64_t>(seconds * kMidiRate); }

// Root mean square over both channels; each frame is two floats, hence the doubled indices. The
// range must lie inside frames and hold at least one frame, or the division is by zero.
double Rms(const std::vector<float>& frames, double from, double to) {
  const auto a = static_cast<std::size_t>(FrameAt(from) * 2), b = static_cast<std::size_t>(FrameAt(to) * 2);
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += double{frames[i]} * frames[i];
  return std::sqrt(sum / static_cast<double>(b - a));
}

// Largest absolute sample of either channel; an empty range gives 0.
float Peak(const std::vector<float>& frames, double from, double to) {
  float peak = 0;
  for (auto i = static_cast<std::size_t>(FrameAt(from) * 2); i < static_cast<std::size_t>(FrameAt(to) * 2); ++i)
    peak = std::max(peak, std::fabs(frames[i]));
  return peak;
}

// Each file is silent, then plays one organ note from noteOn to noteOff
// (seconds), then lasts until `length` seconds, by its own timing rules.
struct TimingCase {
  const char* name;
  Bytes file;
  double noteOn;
  double noteOff;
  double length;
};

// Times follow from ticks. In "tempo changes", 480 ticks at 1,000,000 us a quarter take 1 s, and
// the next 480 at 250,000 take 0.25 s, so the note starts at 1.25 s. Its 960 ticks last 0.5 s,
// ending at 1.75 s.
std::vector<TimingCase> TimingCases() {
  return {
      {"one note at 120 BPM", Smf(0, 480, {Organ().On(480).Off(480).End()}), 0.5, 1.0, 1.0},
      {"tempo changes",
       Smf(0, 480, {Organ().Tempo(0, 1'000'000).Tempo(480, 250'000).On(480).Off(960).End()}), 1.25, 1.75, 1.75},
      {"tempo map in a later track",
       Smf(1, 480, {Organ().On(960).Off(480).End(), Track().Tempo(0, 250'000).End()}), 0.5, 0.75, 0.75},
      // 25 frames of 40 ticks: a tick is a millisecond, and tempo events do
      // not change time.
      {"SMPTE timing", Smf(0, 0xE728, {Organ().Tempo(0, 250'000).On(600).Off(400).End(200)}), 0.6, 1.0, 1.2},
      {"a tempo of 0 is ignored", Smf(0, 480, {Organ().Tempo(0, 0).On(480).Off(480).End()}), 0.5, 1.0, 1.0},
      {"no end-of-track event", Smf(0, 480, {Organ().On(480).Off(480)}), 0.5, 1.0, 1.0},
      // The note-off comes as running status after a text event.
      {"running status after a meta event",
       Smf(0, 480, {Organ().On(480).Event(240, {0xFF, 0x01, 0x01, 'x'}).Event(240, {60, 0}).End()}), 0.5, 1.0,
       1.0},
  };
}

TEST(MidiSource, LengthIsTheFileLengthPlusTheTail) {
  REQUIRE_SOUNDFONT();
  for (const TimingCase& c : TimingCases()) {
    SCOPED_TRACE(c.name);
    auto source = Open(c.file);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Rate(), 22050);
    EXPECT_EQ(source->Channels(), 2);
    EXPECT_EQ(source->CodecName(), "midi");
    // The music, then a second for the last notes' release and the reverb.
    EXPECT_EQ(source->Frames(), std::llround((c.length + 1.0) * 22050));
  }
}

TEST(MidiSource, NotesSoundWhenTheFileSays) {
  REQUIRE_SOUNDFONT();
  for (const TimingCase& c : TimingCases()) {
    SCOPED_TRACE(c.name);
    auto source = Open(c.file);
    ASSERT_TRUE(source);
    const std::vector<float> all = ReadSpan(*source, 0, source->Frames(), 1000);
    // Peak and Rms index without bounds checks, so a short read has to stop the test here.
    ASSERT_EQ(static_cast<std::int64_t>(all.size()), source->Frames() * 2);
    // The windows leave 20 ms on either side of the onset, so the attack counts neither as silence
    // nor towards the note's level.
    EXPECT_LT(Peak(all, 0, c.noteOn - 0.02), 1e-4f);
    const double note = Rms(all, c.noteOn + 0.02, c.noteOff);
    EXPECT_GT(note, 0.01);
    // The release gets 0.3 s to fade before the level must be under a twentieth of the note's.
    EXPECT_LT(Rms(all, c.noteOff + 0.3, c.length + 1.0), note / 20);  // released
    EXPECT_LE(Peak(all, 0, c.length + 1.0), 1.0f);
  }
}

TEST(MidiSource, ASpanReadAloneEqualsTheSameFramesOfAFullRead) {
  REQUIRE_SOUNDFONT();
  Track melody;
  melody.Event(0, {0xC0, 19}).Event(0, {0xC1, 33});  // organ and bass on two channels
  for (std::uint8_t key = 60; key < 68; ++key)
    melody.On(key == 60 ? 0 : 120, key).Event(0, {0x91, 36, 90}).Off(200, key).Event(0, {0x81, 36, 0});
  melody.Tempo(0, 300'000).On(0, 72).Off(480, 72).End(240);
  const Bytes file = Smf(0, 480, {melody});

  auto whole = Open(file);
  ASSERT_TRUE(whole);
  const std::int64_t frames = whole->Frames();
  const std::vector<float> all = ReadSpan(*whole, 0, frames, 777);
  ASSERT_EQ(static_cast<std::int64_t>(all.size()), frames * 2);

  struct Span {
    std::int64_t start, count;
  };
  // Forward and backward from the one before, unaligned to anything, and
  // spans that run past the end.
  const Span spans[] = {{40'000, 5'000}, {1'001, 3'000}, {0, 100},         {33'333, 1},
                        {frames - 2'000, 99'999}, {5, 64},         {20'000, 40'000}};
  // This source serves the spans one after another, so each read starts from the state the last
  // one left; the fresh source per span has no such past. Both must match the full read.
  auto reused = Open(file);
  ASSERT_TRUE(reused);
  for (const Span& s : spans) {
    SCOPED_TRACE(s.start);
    // A span past the end is cut to the file: the one from frames - 2000 must return 2000 frames,
    // not 99,999.
    const std::int64_t end = std::min(frames, s.start + s.count);
    const std::vector<float> expected(all.begin() + s.start * 2, all.begin() + end * 2);
    auto alone = Open(file);
    ASSERT_TRUE(alone);
    EXPECT_TRUE(ReadSpan(*alone, s.start, s.count, 4096) == expected);
    EXPECT_TRUE(ReadSpan(*reused, s.start, s.count, 333) == expected);
  }
}

// No soundfont is required here, so these refusals must come out the same whether or not one is
// installed.
TEST(MidiSource, BadFilesAreRefusedWithAReason) {
  const struct {
    const char* name;
    Bytes file;
    media::OSErr result;
    // A fragment that must occur somewhere in the message, not the whole text.
    const char* reason;
  } cases[] = {
      {"not MIDI", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, media::noMovieFound, "not a MIDI"},
      {"header cut off", Bytes{'M', 'T', 'h', 'd', 0, 0}, media::invalidMedia, "header"},
      {"running status at the start of a track", Smf(0, 480, {Track().Event(0, {60, 100}).End()}),
       media::invalidMedia, "running status"},
      {"format 2", Smf(2, 480, {Track().On(0).Off(480).End()}), media::invalidMedia, "format 2"},
      // Deltas of 2^28 - 1 ticks at the slowest tempo: far more than a day.
      {"endless track", Smf(0, 1, {Track().Tempo(0, 0xFFFFFF).On(0x0FFFFFFF).Off(0x0FFFFFFF).End()}),
       media::invalidMedia, "hours"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<media::SoundSource> source;
    std::string why;
    EXPECT_EQ(testsupport::Take(media::OpenMidiSource(c.file), source, &why), c.result);
    EXPECT_FALSE(source);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

TEST(MidiSource, ASoundfontThatCannotBeLoadedIsNamed) {
  testsupport::ScratchDir dir;
  const std::string junk = dir / "junk.sf2";
  testsupport::WriteFile(junk, Bytes(4096, 0x55));
  const std::string damaged = dir / "damaged.sf2";
  // Starts with a plausible RIFF and sfbk header, but its LIST chunk claims 65,535 bytes in a file
  // of 4096. The junk file fails at its first bytes instead.
  Bytes riff{'R', 'I', 'F', 'F', 0, 0x10, 0, 0, 's', 'f', 'b', 'k', 'L', 'I', 'S', 'T', 0xFF, 0xFF, 0, 0};
  riff.resize(4096, 0x55);
  testsupport::WriteFile(damaged, riff);
  // The MIDI data is valid, so the error can only come from the soundfont.
  const Bytes file = Smf(0, 480, {Track().On(0).Off(480).End()});
  for (const std::string& soundfont : {dir / "missing.sf2", junk, damaged}) {
    SCOPED_TRACE(soundfont);
    // Must be set before the source is opened; it is undone at the end of each pass.
    EnvOverride env("QUAVETTE_SOUNDFONT", soundfont);
    std::unique_ptr<media::SoundSource> source;
    std::string why;
    EXPECT_EQ(testsupport::Take(media::OpenMidiSource(file), source, &why), media::invalidMedia);
    EXPECT_FALSE(source);
    EXPECT_NE(why.find(soundfont), std::string::npos) << why;
  }
}

TEST(MidiSource, OpensFilesOnDisk) {
  REQUIRE_SOUNDFONT();
  testsupport::ScratchDir dir;
  const std::string path = dir / "tune.mid";
  testsupport::WriteFile(path, Smf(0, 480, {Track().On(480).Off(480).End()}));
  std::unique_ptr<media::SoundSource> source;
  EXPECT_EQ(testsupport::Take(media::OpenMidiSource(path), source), media::noErr);
  ASSERT_TRUE(source);
  // One second of music plus the one-second tail.
  EXPECT_EQ(source->Frames(), 2 * kMidiRate);
  EXPECT_EQ(testsupport::Take(media::OpenMidiSource(dir / "none.mid"), source), media::fnfErr);
  // A directory is told apart from a missing file by its own error code.
  EXPECT_EQ(testsupport::Take(media::OpenMidiSource(dir.path().string()), source), media::paramErr);
}

// Real files: each opens with its own length plus the tail.
TEST(MidiSource, RealFilesOpenWithTheirLength) {
  REQUIRE_SOUNDFONT();
  REQUIRE_SHARED_SAMPLES("midi");
  const std::filesystem::path folder = testsupport::SharedSamples("midi");
  int opened = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    const Bytes bytes = testsupport::ReadFile(entry.path().string());
    const auto info = midi::ReadMidiFile(bytes);
    ASSERT_TRUE(info) << info.error();
    auto source = Open(bytes);
    ASSERT_TRUE(source);
    // The length comes from parsing the same bytes separately, so the source and the parser must
    // agree.
    EXPECT_EQ(source->Frames(), media::MidiSourceFrames(info->lengthUs));
    if (entry.path().filename() == "freedoom_d_e4m4.mid") {  // five tempo changes, 155.86 s
      EXPECT_NEAR(static_cast<double>(source->Frames()) / kMidiRate, 156.86, 0.01);
    }
    ++opened;
  }
  // An empty folder would otherwise pass without checking anything.
  EXPECT_GT(opened, 0);
}

}  // namespace
