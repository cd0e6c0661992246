// quavette info and convert on the other kinds of input: which track a file
// has, a System 7 sound's span kept by convert, and the reasons for refusals.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "media/sound_movie.h"
#include "media/wave_export.h"
#include "palmdb/palm_database.h"
#include "support/mac_fixtures.h"
#include "support/requirements.h"
#include "support/test_files.h"

namespace {

using namespace macfixture;

// Drives the built quavette program as a child process and judges it by exit status, printed text
// and the database it writes. Each test puts its input into its own scratch folder, runs a command
// line through one shell helper and checks the status before the details. The convert tests then
// reopen the .prc with PalmDatabase and compare the size of the stored sound with the sample count
// that WaveSampleCount predicts.
struct RunResult {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs quavette with the arguments (paths without spaces or quotes) and an
// extra environment setting, if any.
RunResult Quavette(const std::string& args, const std::string& env = {}) {
  // A setting placed before the program name holds for that one run only. popen captures standard
  // output alone, so 2>&1 is what brings the reasons for refusals into the text, and /dev/null
  // keeps the program from waiting for input.
  const std::string command = (env.empty() ? "" : env + " ") + QUAVETTE_EXE + " " + args + " 2>&1 </dev/null";
  RunResult run;
  FILE* pipe = ::popen(command.c_str(), "r");
  // The status stays -1, which no test expects, so a failed start shows up at the status check.
  if (pipe == nullptr) return run;
  char buffer[4096];
  // Reads to end of file before pclose: closing early could cut off a program that is still
  // writing.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // pclose returns a wait status, not the exit code. Whatever did not exit normally becomes -1, so
  // it cannot pass for a refusal's 1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes StandardSoundFork(std::uint32_t frames, std::uint8_t attributes = 0) {
  SndRecipe s;
  s.declared = frames;
  s.dataBytes = frames;
  // A 16.16 fixed-point rate: the high half 0x5622 is 22050 and the fraction is zero.
  s.rateFixed = 0x56220000;  // 22050 Hz
  return MakeResourceFork({{Code("snd "), 128, "Sound", attributes, MakeSnd(s)}});
}

// The length after 'MTrk' counts the bytes that follow it, so it must change with the events.
const std::vector<std::uint8_t> kMidi = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 13,
    0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00,
};

TEST(CommandLineRoutes, InfoNamesTheTrack) {
  testsupport::ScratchDir dir;
  testsupport::WriteFile(dir / "sound.rsrc", StandardSoundFork(22050));
  const RunResult sound = Quavette("info " + (dir / "sound.rsrc"));
  ASSERT_EQ(sound.status, 0) << sound.output;
  // The newline in the expected text pins the end of the value: "frames: 220500" would not match
  // below.
  EXPECT_TRUE(Contains(sound.output, "track: sound\n")) << sound.output;
  EXPECT_TRUE(Contains(sound.output, "frames: 22050\n")) << sound.output;

  REQUIRE_SOUNDFONT();
  testsupport::WriteFile(dir / "tune.mid", kMidi);
  const RunResult music = Quavette("info " + (dir / "tune.mid"));
  ASSERT_EQ(music.status, 0) << music.output;
  EXPECT_TRUE(Contains(music.output, "track: music\n")) << music.output;
}

TEST(CommandLineRoutes, ConvertKeepsTheSpanOfASystem7Sound) {
  testsupport::ScratchDir dir;
  testsupport::WriteFile(dir / "sound.rsrc", StandardSoundFork(22050));
  const RunResult run = Quavette("convert " + (dir / "sound.rsrc") + " -o " + (dir / "out.prc") +
                           " --start 00:00:00.250 --end 00:00:00.750");
  ASSERT_EQ(run.status, 0) << run.output;
  palmdb::PalmDatabase db(dir / "out.prc", palmdb::PalmDatabaseKind::Detect);
  ASSERT_TRUE(db.Open(false, false, false));
  // Asserted because the size check dereferences the optional.
  ASSERT_TRUE(db.FindResource("w000", 1).has_value());
  // Half a second of 22050 Hz, resampled to 11025 Hz.
  const auto samples = static_cast<std::size_t>(media::WaveSampleCount(22050 / 2, 22050));
  EXPECT_EQ(db.FindResource("w000", 1)->data.size(), media::kWaveHeaderBytes + 2 * samples);
}

TEST(CommandLineRoutes, ConvertWithoutTimesTakesEverySample) {
  // A length that milliseconds and the movie's 1/600 s cannot express: the
  // whole sound must still reach its last sample.
  testsupport::ScratchDir dir;
  // 132417 frames last 3.00265 s, which falls between 3002 and 3003 ms and between ticks 1801 and
  // 1802 of 1/600 s. An end rounded down to either would lose the last frames.
  constexpr std::uint32_t kFrames = 44100 * 3 + 117;
  testsupport::WriteFile(dir / "sound.wav", testsupport::MakeWave(44100, 1, kFrames));
  const RunResult run = Quavette("convert " + (dir / "sound.wav") + " -o " + (dir / "out.prc"));
  ASSERT_EQ(run.status, 0) << run.output;
  palmdb::PalmDatabase db(dir / "out.prc", palmdb::PalmDatabaseKind::Detect);
  ASSERT_TRUE(db.Open(false, false, false));
  // The WAVE file is stored in slices w000, w001, ...
  std::size_t bytes = 0;
  // The first missing number ends the sum, so a gap in the slices shows as too few bytes. The
  // limit of 1000 keeps the number at three digits.
  for (unsigned slice = 0; slice < 1000; ++slice) {
    char type[8];
    std::snprintf(type, sizeof type, "w%03u", slice);
    const auto resource = db.FindResource(type, 1);
    if (!resource) break;
    bytes += resource->data.size();
  }
  const auto samples = static_cast<std::size_t>(media::WaveSampleCount(kFrames, 44100));
  EXPECT_EQ(bytes, media::kWaveHeaderBytes + 2 * samples);
}

TEST(CommandLineRoutes, InfoGivesAFractionalRateExactly) {
  testsupport::ScratchDir dir;
  SndRecipe s;
  s.declared = 11127;
  s.dataBytes = 11127;
  // 0x2B77 is 11127 and 0x45D1 / 65536 is 0.2727, so a rate kept as a whole number would lose the
  // .27.
  s.rateFixed = 0x2B7745D1;  // 11127.27 Hz, the classic Mac rate
  testsupport::WriteFile(dir / "sound.rsrc", MakeResourceFork({{Code("snd "), 128, "Sound", 0, MakeSnd(s)}}));
  const RunResult run = Quavette("info " + (dir / "sound.rsrc"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "rate: 11127.27\n")) << run.output;
}

TEST(CommandLineRoutes, RefusalsSayWhy) {
  testsupport::ScratchDir dir;
  testsupport::WriteFile(dir / "compressed.rsrc", StandardSoundFork(100, 0x01));
  testsupport::WriteFile(dir / "tune.mid", kMidi);
  const std::string missingFont = "/nonexistent/quavette-test.sf2";
  const struct {
    std::string file;
    std::string env;
    std::string says;
  } cases[] = {
      {dir / "compressed.rsrc", "", "is a compressed resource"},
      {dir / "tune.mid", "QUAVETTE_SOUNDFONT=" + missingFont, missingFont},
  };
  for (const auto& c : cases) {
    // Both commands must refuse the file with the same reason.
    for (const std::string& command : {"info " + c.file, "convert " + c.file + " -o " + (dir / "x.prc")}) {
      const RunResult run = Quavette(command, c.env);
      EXPECT_EQ(run.status, 1) << command << "\n" << run.output;
      EXPECT_TRUE(Contains(run.output, c.says)) << command << "\n" << run.output;
    }
  }
  // Both cases convert to this one name, so a single check covers them: a refused convert leaves
  // no output file.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.prc"));
}

}  // namespace
