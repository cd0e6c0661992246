#include "soundexport/save_pipeline.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/media_services.h"
#include "media/sound_movie.h"
#include "palmdb/palm_database.h"
#include "soundexport/fade.h"
#include "soundexport/save_messages.h"
#include "sounddb/sound_database.h"
#include "support/test_files.h"
#include "support/requirements.h"
#include "timetext/time_text.h"
#include "support/media_result.h"

using namespace soundexport;

namespace {

// Answers the pipeline like a user would and records what it was shown.
class FakeUi final : public SaveUi {
 public:
  std::optional<std::string> answer;
  bool mayReplace = true;  // the user agreed to replace a file that is there
  std::vector<std::string> asked;  // default names offered
  std::vector<std::string> messages;  // what a front end shows of how the save ended
  std::vector<SaveOutcome> explained;  // failures that come with a detail to print

  std::optional<OutputChoice> AskOutputPath(const std::string& defaultName) override {
    asked.push_back(defaultName);
    if (!answer) return std::nullopt;
    return OutputChoice{*answer, mayReplace};
  }
  void Note(const std::string& text) override { notes.push_back(text); }
  std::vector<std::string> notes;
};

// Runs the save and keeps in ui what a front end shows of how it ended: its
// message, and for a failure with a detail, the failure.
template <typename Ui>
SaveOutcome Save(const SaveRequest& request, Ui& ui) {
  const SaveResult result = OnSavePrc(request, ui);
  if (const std::optional<std::string> text = SaveMessageText(result)) ui.messages.push_back(*text);
  if (!result && (!result.error().detail.empty() || !result.error().media.ok()))
    ui.explained.push_back(result.error().outcome);
  return result ? SaveOutcome::Done : result.error().outcome;
}

// The message a failure of this kind alone shows.
std::string MessageFor(SaveOutcome outcome) {
  SaveFailure failure;
  failure.outcome = outcome;
  return SaveMessageText(std::unexpected(std::move(failure))).value_or("");
}

class SavePipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::StartMediaServices());
    ::setenv("TMPDIR", temp.path().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  // A save of the span of the file at path, opened but not measured: the
  // span goes to the export as it stands.
  SaveRequest Request(const std::string& path, std::int32_t startMs, std::int32_t endMs) {
    SaveRequest r;
    r.sound = std::make_shared<LoadedSound>(path, std::nullopt, media::OpenMovieFile(path),
                                            std::unexpected(media::MediaError{media::noErr, "not measured"}));
    r.fileName = path.substr(path.find_last_of('/') + 1);
    r.startMs = startMs;
    r.endMs = endMs;
    return r;
  }

  std::string WaveFixture(const std::string& name, std::uint32_t rate, std::uint16_t channels,
                          std::uint32_t frames) {
    const std::string path = files / name;
    testsupport::WriteFile(path, testsupport::MakeWave(rate, channels, frames));
    return path;
  }

  testsupport::ScratchDir files;
  testsupport::ScratchDir temp;  // the pipeline's temporary folder
};

}  // namespace

TEST_F(SavePipeline, WithoutAFileItAsksForOne) {
  FakeUi ui;
  SaveRequest r;
  EXPECT_EQ(Save(r, ui), SaveOutcome::NoFile);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "Choose a sound file before saving.");
  EXPECT_TRUE(ui.asked.empty());
}

TEST_F(SavePipeline, SavesTheSpanAsASoundDatabase) {
  const std::string input = WaveFixture("Take.1.wav", 22050, 2, 22050 * 2);  // 2 s stereo
  FakeUi ui;
  ui.answer = files / "out.prc";
  EXPECT_EQ(Save(Request(input, 500, 1200), ui), SaveOutcome::Done);
  ASSERT_EQ(ui.asked, std::vector<std::string>{"Take"});
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "The sound was successfully converted.");
  EXPECT_TRUE(temp.Entries().empty());

  palmdb::PalmDatabase db(*ui.answer, palmdb::PalmDatabaseKind::Detect);
  ASSERT_TRUE(db.Open(false, false, false));
  EXPECT_EQ(db.GetName(), "out");
  const auto w000 = db.FindResource("w000", 1);
  ASSERT_TRUE(w000.has_value());
  // 700 ms at 600 units a second select 419 units (not 420) from unit 300:
  // about 15398 frames at 22050 Hz, so about 7699 samples at 11025 Hz.
  const std::vector<std::uint8_t>& wave = w000->data;
  ASSERT_GE(wave.size(), 44u);
  const std::size_t samples = (wave.size() - 44) / 2;
  EXPECT_NEAR(static_cast<double>(samples), 7699.0, 1.0);
  EXPECT_TRUE(db.HasResource("wavn", 1));
}

TEST_F(SavePipeline, CancellingTheOutputWritesNothing) {
  const std::string input = WaveFixture("a.wav", 11025, 1, 11025);
  FakeUi ui;
  EXPECT_EQ(Save(Request(input, 0, 1000), ui), SaveOutcome::Cancelled);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(temp.Entries().empty());
  EXPECT_EQ(files.Entries().size(), 1u);
}

TEST_F(SavePipeline, FailuresShowTheirMessageAndLeaveNothingBehind) {
  const std::string input = WaveFixture("a.wav", 11025, 1, 11025);
  const std::string blocker = files / "blocker";
  testsupport::WriteFile(blocker, {'x'});
  const struct {
    const char* what;
    std::int32_t startMs, endMs;
    std::string output;
    SaveOutcome outcome;
    std::string message;
  } cases[] = {
      {"empty span", 400, 400, files / "o1.prc", SaveOutcome::ConversionFailed, MessageFor(SaveOutcome::ConversionFailed)},
      {"negative span", 900, 100, files / "o2.prc", SaveOutcome::ConversionFailed,
       MessageFor(SaveOutcome::ConversionFailed)},
      {"unwritable output", 0, 1000, blocker + "/o3.prc", SaveOutcome::WriteFailed, MessageFor(SaveOutcome::WriteFailed)},
  };
  for (const auto& c : cases) {
    FakeUi ui;
    ui.answer = c.output;
    EXPECT_EQ(Save(Request(input, c.startMs, c.endMs), ui), c.outcome) << c.what;
    ASSERT_EQ(ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(ui.messages[0], c.message) << c.what;
        EXPECT_TRUE(temp.Entries().empty()) << c.what;
  }
  EXPECT_EQ(files.Entries().size(), 2u) << "only the input and the blocker";
  EXPECT_EQ(MessageFor(SaveOutcome::ConversionFailed),
            "There was error converting the audio file.  Please try a different file.");
  EXPECT_EQ(MessageFor(SaveOutcome::WriteFailed), "There was an error writing the PRC file.");
}

// A sound, or a span, shorter than one sample at 11025 Hz would make a WAVE
// file without a sample: it is refused before the output is asked for, and
// the shortest that yields one sample is saved.
TEST_F(SavePipeline, WhatYieldsNoSampleAt11025HzIsRefusedAsEmpty) {
  const struct {
    std::uint32_t rate;
    std::uint32_t frames;
    SaveOutcome outcome;
  } cases[] = {
      {44100, 1, SaveOutcome::SpanRefused},  {96000, 2, SaveOutcome::SpanRefused},
      {192000, 4, SaveOutcome::SpanRefused}, {44100, 2, SaveOutcome::Done},
      {192000, 10, SaveOutcome::Done},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.rate) + "-" + std::to_string(c.frames);
    const std::string input = WaveFixture(name + ".wav", c.rate, 1, c.frames);
    FakeUi ui;
    ui.answer = files / (name + ".prc");
    SaveRequest request = Request(input, 0, 0);
    request.wholeSound = true;
    EXPECT_EQ(Save(request, ui), c.outcome) << name;
    if (c.outcome == SaveOutcome::SpanRefused) {
      ASSERT_EQ(ui.messages.size(), 1u) << name;
      EXPECT_EQ(ui.messages[0], MessageFor(SaveOutcome::SpanRefused)) << name;
      EXPECT_TRUE(ui.asked.empty()) << name;
      EXPECT_FALSE(std::filesystem::exists(files / (name + ".prc"))) << name;
    } else {
      EXPECT_TRUE(std::filesystem::exists(files / (name + ".prc"))) << name;
    }
  }
  EXPECT_TRUE(temp.Entries().empty());
}

TEST_F(SavePipeline, OutputsThatMustNotBeWrittenAreRefusedWithTheirReason) {
  const std::string input = WaveFixture("a.wav", 11025, 1, 11025);
  const std::string taken = files / "taken.prc";
  testsupport::WriteFile(taken, {'o', 'l', 'd'});
  const std::string fifo = files / "fifo.prc";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const struct {
    std::string output;
    bool mayReplace;
    std::string reason;
  } cases[] = {
      {taken, false, "already exists"},
      {fifo, true, "is not a regular file (a device, FIFO or socket); only regular files are replaced"},
      {input, true, "is the sound file being converted; choose another output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    FakeUi ui;
    ui.answer = c.output;
    ui.mayReplace = c.mayReplace;
    EXPECT_EQ(Save(Request(input, 0, 1000), ui), SaveOutcome::OutputRefused);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "The sound cannot be saved as " + c.output + ": it " + c.reason + ".");
      EXPECT_TRUE(temp.Entries().empty());
  }
  EXPECT_EQ(testsupport::ReadFile(taken), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
}

TEST_F(SavePipeline, AFileThatChangedSinceItWasMeasuredIsNotSaved) {
  const std::string input = WaveFixture("a.wav", 11025, 1, 11025);
  SaveRequest request = Request(input, 0, 1000);
  request.sound = LoadedSound::Load(input);  // measured at 1000 ms
  testsupport::WriteFile(input, testsupport::MakeWave(11025, 1, 5000));  // shrank meanwhile
  FakeUi ui;
  ui.answer = files / "out.prc";
  EXPECT_EQ(Save(request, ui), SaveOutcome::SoundChanged);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], MessageFor(SaveOutcome::SoundChanged));
  EXPECT_TRUE(ui.asked.empty());
  EXPECT_EQ(files.Entries().size(), 1u);

  request.sound = LoadedSound::Load(input);  // loaded again: 453 ms
  ui = FakeUi();
  ui.answer = files / "out.prc";
  EXPECT_EQ(Save(request, ui), SaveOutcome::Done);
}

TEST_F(SavePipeline, FilesThatAreNotSoundEndBeforeTheOutputIsAskedFor) {
  // A 1x1 PNG.
  const std::vector<std::uint8_t> png = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
      0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
      0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
      0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  testsupport::WriteFile(files / "pic.png", png);
  testsupport::WriteFile(files / "notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  const struct {
    std::string path;
    SaveOutcome outcome;
  } cases[] = {
      {files / "pic.png", SaveOutcome::StillImage},
      {files / "notes.txt", SaveOutcome::NotAMovie},
      {files / "missing.wav", SaveOutcome::NotAMovie},
  };
  for (const auto& c : cases) {
    FakeUi ui;
    ui.answer = files / "never.prc";
    EXPECT_EQ(Save(Request(c.path, 0, 1000), ui), c.outcome) << c.path;
    EXPECT_TRUE(ui.messages.empty()) << c.path;
    EXPECT_TRUE(ui.asked.empty()) << c.path;
    EXPECT_EQ(ui.explained, std::vector<SaveOutcome>{c.outcome}) << c.path;
  }
}

// The longest span that fits: 1000 resources of 63940 bytes hold 63940000
// bytes of WAVE file, its 44-byte header included. A span in milliseconds
// becomes movie units (600 a second, truncated), then frames. Both cases
// share one input of 48:20 of silence at 11025 Hz.
TEST_F(SavePipeline, TheLongestSpanThatFitsIsSavedAndOneMillisecondMoreIsRefused) {
  REQUIRE_INSTALLED(testsupport::HaveFfmpeg(), "ffmpeg, which makes the fixture, cannot be run");
  const std::string input = files / "long.flac";
  const std::string cmd = "ffmpeg -v error -f lavfi -i anullsrc=r=11025:cl=mono -t 2900 -c:a flac '" +
                          input + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  // 00:48:19.772: 1739863 units, 31969982 samples, 44 + 63939964 = 63940008
  // bytes: 8 too many. Refused before the output is asked for.
  FakeUi over;
  over.answer = files / "over.prc";
  EXPECT_EQ(Save(Request(input, 0, 2899772), over), SaveOutcome::TooLong);
  ASSERT_EQ(over.messages.size(), 1u);
  EXPECT_EQ(over.messages[0], MessageFor(SaveOutcome::TooLong));
  EXPECT_TRUE(over.asked.empty());
  EXPECT_EQ(files.Entries(), std::vector<std::string>{"long.flac"});

  // 00:48:19.771: 1739862 units, 31969964 samples, 44 + 63939928 = 63939972
  // bytes: 999 full resources and 63912 bytes in w999.
  FakeUi longest;
  longest.answer = files / "longest.prc";
  ASSERT_EQ(Save(Request(input, 0, 2899771), longest), SaveOutcome::Done);
  palmdb::PalmDatabase db(*longest.answer, palmdb::PalmDatabaseKind::Resource);
  ASSERT_TRUE(db.Open(false, false, false));
  EXPECT_EQ(db.GetChunkCount(), 1001);  // w000 .. w999 and the name
  std::uint64_t total = 0;
  for (int k = 0; k < 1000; ++k) {
    char type[8];
    std::snprintf(type, sizeof type, "w%03d", k);
    const auto slice = db.FindResource(type, 1);
    ASSERT_TRUE(slice.has_value()) << type;
    ASSERT_EQ(slice->data.size(), k < 999 ? 63940u : 63912u) << type;
    if (k == 0) {
      const auto le32 = [&](std::size_t at) {
        return std::uint32_t{slice->data[at]} | std::uint32_t{slice->data[at + 1]} << 8 |
               std::uint32_t{slice->data[at + 2]} << 16 | std::uint32_t{slice->data[at + 3]} << 24;
      };
      EXPECT_EQ(le32(4), 63939972u - 8);  // RIFF size
      EXPECT_EQ(le32(40), 63939928u);     // data size
    }
    total += slice->data.size();
  }
  EXPECT_EQ(total, 63939972u);
}

TEST_F(SavePipeline, TheTooLongMessageNamesTheLongestSpanThatFits) {
  const std::string text = MessageFor(SaveOutcome::TooLong);
  EXPECT_EQ(text, "The selection is too long for a Palm sound database: at most 00:48:19.771 can be saved.");
  const std::size_t from = text.find("at most ") + 8;
  const std::optional<std::int32_t> limitMs = timetext::ParseTimeStrict(text.substr(from, text.find(' ', from) - from));
  ASSERT_TRUE(limitMs.has_value()) << text;

  REQUIRE_INSTALLED(testsupport::HaveFfmpeg(), "ffmpeg, which makes the fixtures, cannot be run");
  for (const int rate : {8000, 11025}) {
    const std::string input = files / ("long" + std::to_string(rate) + ".flac");  // 50 minutes of silence
    const std::string cmd = "ffmpeg -v error -f lavfi -i anullsrc=r=" + std::to_string(rate) +
                            ":cl=mono -t 3000 -c:a flac '" + input + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::unique_ptr<media::Movie> movie;
    ASSERT_EQ(testsupport::Take(media::OpenMovieFile(input), movie), media::noErr);
    media::CopyMovieSelection(*movie, 0, *limitMs);
    EXPECT_LE(media::ExpectedWaveBytes(*movie), sounddb::kMaxWaveBytes) << rate << " Hz: the limit itself fits";
    media::CopyMovieSelection(*movie, 0, *limitMs + 1);
    EXPECT_GT(media::ExpectedWaveBytes(*movie), sounddb::kMaxWaveBytes) << rate << " Hz: a millisecond more does not";
  }
}

namespace {

// The samples a sound database holds, its slices joined, past the 44-byte header.
std::vector<std::int16_t> SamplesOf(const std::string& prc) {
  palmdb::PalmDatabase db(prc, palmdb::PalmDatabaseKind::Resource);
  std::vector<std::uint8_t> wave;
  if (!db.Open(false, false, false)) return {};
  for (unsigned k = 0; k < 1000; ++k) {
    char type[8];
    std::snprintf(type, sizeof type, "w%03u", k);
    const auto slice = db.FindResource(type, 1);
    if (!slice) break;
    wave.insert(wave.end(), slice->data.begin(), slice->data.end());
  }
  std::vector<std::int16_t> samples;
  for (std::size_t i = 44; i + 1 < wave.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(wave[i] | (wave[i + 1] << 8)));
  }
  return samples;
}

double PeakDbfs(const std::vector<std::int16_t>& samples) {
  int peak = 0;
  for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return 20.0 * std::log10(peak / 32768.0);
}

// Integrated loudness as ffmpeg's own EBU R128 meter reads it, from the
// samples written back as a WAVE file; NaN when it cannot be read.
double FfmpegLoudness(const std::vector<std::int16_t>& samples, const std::string& scratch) {
  std::vector<std::uint8_t> wave = testsupport::MakeWave(11025, 1, 0);
  wave.resize(44);
  const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
  for (int i = 0; i < 4; ++i) {
    wave[4 + i] = static_cast<std::uint8_t>((36 + bytes) >> (8 * i));
    wave[40 + i] = static_cast<std::uint8_t>(bytes >> (8 * i));
  }
  for (std::int16_t s : samples) testsupport::PutLe(wave, static_cast<std::uint16_t>(s), 2);
  testsupport::WriteFile(scratch + ".wav", wave);
  const std::string cmd = "ffmpeg -nostats -i '" + scratch + ".wav' -af ebur128 -f null - 2>&1 | "
                          "sed -n 's/^ *I: *\\([-0-9.]*\\) LUFS$/\\1/p' | tail -n 1 > '" + scratch + ".txt'";
  if (std::system(cmd.c_str()) != 0) return std::nan("");
  const auto text = testsupport::ReadFile(scratch + ".txt");
  return text.empty() ? std::nan("") : std::atof(std::string(text.begin(), text.end()).c_str());
}

}  // namespace

TEST_F(SavePipeline, LevelOptionsReachTheirTarget) {
  REQUIRE_INSTALLED(testsupport::HaveFfmpeg(), "ffmpeg, which makes the fixtures and measures loudness, cannot be run");
  const std::string sine = files / "sine.wav";  // 440 Hz, 3 s, peak about -38 dBFS
  const std::string noise = files / "noise.wav";  // pink noise, crest factor far above a sine's
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i 'sine=f=440:r=44100:d=3,volume=-20dB' -ac 2 '" + sine + "'")
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i 'anoisesrc=c=pink:r=22050:a=0.05:d=3:s=7' '" + noise + "'")
                            .c_str()),
            0);
  const auto save = [&](const std::string& input, LevelRequest level, const std::string& name) {
    FakeUi ui;
    ui.answer = files / name;
    SaveRequest request = Request(input, 0, 3000);
    request.level = level;
    EXPECT_EQ(Save(request, ui), SaveOutcome::Done) << name;
    EXPECT_EQ(ui.notes.size(), level.rule == LevelRule::Keep ? 0u : 1u) << name;
    return SamplesOf(*ui.answer);
  };
  const auto sineAsItIs = save(sine, {}, "sine.prc");
  const double sinePeak = PeakDbfs(sineAsItIs);

  // Peaks, read straight from the saved samples.
  EXPECT_NEAR(PeakDbfs(save(sine, {LevelRule::Normalize, 0, {}}, "n1.prc")), -1.0, 0.1);
  EXPECT_NEAR(PeakDbfs(save(noise, {LevelRule::Normalize, 0, {}}, "n2.prc")), -1.0, 0.1);
  EXPECT_NEAR(PeakDbfs(save(sine, {LevelRule::Gain, 6, {}}, "g1.prc")), sinePeak + 6, 0.1);
  EXPECT_EQ(save(sine, {LevelRule::Gain, 0, {}}, "g0.prc"), sineAsItIs) << "no gain, no change";

  // Loudness, as ffmpeg measures it; the noise cannot reach -8 LUFS without
  // its peaks passing -1 dBFS, so it stops there.
  const auto loud = save(sine, {LevelRule::Loudness, -23, {}}, "l1.prc");
  EXPECT_NEAR(FfmpegLoudness(loud, files / "l1"), -23.0, 0.1);
  const auto held = save(noise, {LevelRule::Loudness, -8, {}}, "l2.prc");
  EXPECT_NEAR(PeakDbfs(held), -1.0, 0.1);
  EXPECT_LT(FfmpegLoudness(held, files / "l2"), -9.0);

  // A gain that drives the sine past full scale clips, and says how much.
  FakeUi ui;
  ui.answer = files / "clip.prc";
  SaveRequest request = Request(sine, 0, 3000);
  request.level = {LevelRule::Gain, 50, {}};
  EXPECT_EQ(Save(request, ui), SaveOutcome::Done);
  ASSERT_EQ(ui.notes.size(), 1u);
  const std::vector<std::int16_t> clipped = SamplesOf(*ui.answer);
  EXPECT_NEAR(PeakDbfs(clipped), 0.0, 0.01);
  // The count is the number of saved samples held at full scale, both ways:
  // a sine clips as often below as above.
  const auto high = std::count(clipped.begin(), clipped.end(), std::int16_t{32767});
  const auto low = std::count(clipped.begin(), clipped.end(), std::int16_t{-32768});
  EXPECT_GT(high, 0);
  EXPECT_GT(low, 0);
  const std::string& note = ui.notes[0];
  const std::size_t end = note.find(" samples clipped");
  ASSERT_NE(end, std::string::npos) << note;
  const std::size_t start = note.rfind(' ', end - 1) + 1;
  EXPECT_EQ(note.substr(start, end - start), std::to_string(high + low)) << note;
}

// The fades shape the samples the level gives, and the level is measured
// without them: a peak inside the fade in still sets the normalizing gain.
// Outside the fades the samples are those saved without them.
TEST_F(SavePipeline, FadesComeAfterTheLevel) {
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 11025; ++i) {
    const int sample = i == 20 ? 20000 : (i % 50) * 40 - 1000;  // a spike 2 ms in, quiet elsewhere
    testsupport::PutLe(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(sample)), 2);
  }
  const std::string input = files / "spike.wav";
  testsupport::WriteFile(input, testsupport::WaveBytes(1, 11025, 1, data, 16));
  const auto save = [&](const FadeRequest& fade, const std::string& name, std::vector<std::string>& notes) {
    FakeUi ui;
    ui.answer = files / name;
    SaveRequest request = Request(input, 0, 1000);
    request.level = {LevelRule::Normalize, 0, fade};
    EXPECT_EQ(Save(request, ui), SaveOutcome::Done) << name;
    notes = ui.notes;
    return SamplesOf(*ui.answer);
  };
  std::vector<std::string> plainNotes, fadedNotes;
  const std::vector<std::int16_t> plain = save({}, "plain.prc", plainNotes);
  const FadeRequest fade{10, 10};
  const std::vector<std::int16_t> faded = save(fade, "faded.prc", fadedNotes);
  EXPECT_EQ(fadedNotes, plainNotes);
  ASSERT_EQ(faded.size(), plain.size());
  ASSERT_GT(plain.size(), 1000u);
  const auto length = static_cast<std::int64_t>(plain.size());
  const auto peak = std::max_element(plain.begin(), plain.end()) - plain.begin();
  EXPECT_LT(peak, 110);
  EXPECT_NEAR(PeakDbfs(plain), -1.0, 0.1);
  for (std::int64_t i = 0; i < length; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (i >= 110 && i < length - 110) {
      ASSERT_EQ(faded[at], plain[at]) << "sample " << i;
    } else {
      ASSERT_NEAR(faded[at], plain[at] * FadeGain(fade, i, length), 1.0) << "sample " << i;
    }
  }
  EXPECT_EQ(faded.front(), 0);
  EXPECT_EQ(faded.back(), 0);
}

// A stop asked for while the sound converts ends the command with nothing
// written: the file that was there stays byte for byte, no temporary is left,
// and nothing is shown. The stop is taken whenever it comes: in the measuring
// pass of a level option, in the conversion, or once it is done but before
// the database is written.
TEST_F(SavePipeline, AStopLeavesTheOldOutputAndNoTemporary) {
  const std::string input = WaveFixture("Long.wav", 22050, 2, 22050 * 20);  // 20 s stereo
  struct Case {
    const char* what;
    LevelRule rule;
    int stopAtAsk;       // the stop is asked for from this question on (0: see below)
    bool onceConverted;  // ... or from the first question after the conversion reported its end
  };
  const Case cases[] = {
      {"first block", LevelRule::Keep, 1, false},
      {"mid-conversion", LevelRule::Keep, 20, false},
      {"after the conversion", LevelRule::Keep, 0, true},
      {"while measuring for a level", LevelRule::Normalize, 10, false},
  };
  for (const Case& c : cases) {
    class StoppingUi final : public SaveUi {
     public:
      StoppingUi(std::string out, const Case& when) : out_(std::move(out)), when_(when) {}
      std::optional<OutputChoice> AskOutputPath(const std::string&) override { return OutputChoice{out_, true}; }
      void Progress(double fraction) override { converted = converted || fraction >= 1.0; }
      bool StopRequested() override {
        ++asks;
        return when_.onceConverted ? converted : asks >= when_.stopAtAsk;
      }
      std::vector<std::string> messages;
      std::vector<SaveOutcome> explained;
      int asks = 0;
      bool converted = false;

     private:
      std::string out_;
      const Case& when_;
    };
    const std::string output = files / "Kept.prc";
    const std::vector<std::uint8_t> old{'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'};
    testsupport::WriteFile(output, old);
    StoppingUi ui(output, c);
    SaveRequest request = Request(input, 0, 20000);
    request.level = {c.rule, 0, {}};
    EXPECT_EQ(Save(request, ui), SaveOutcome::Stopped) << c.what;
    EXPECT_EQ(ui.converted, c.onceConverted) << c.what;
    EXPECT_TRUE(ui.messages.empty()) << c.what;
    EXPECT_EQ(testsupport::ReadFile(output), old) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << c.what;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 2) << c.what;
  }
}
