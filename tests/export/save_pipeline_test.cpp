#include "soundexport/save_pipeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "media/sound_movie.h"
#include "palmdb/palm_database.h"
#include "support/test_files.h"
#include "support/requirements.h"

using namespace soundexport;

namespace {

// Answers the pipeline like a user would and records what it was shown.
class FakeUi final : public SaveUi {
 public:
  std::optional<std::string> answer;
  std::vector<std::string> asked;  // default names offered
  std::vector<SaveMessage> messages;
  std::vector<SaveOutcome> explained;

  std::optional<std::string> AskOutputPath(const std::string& defaultName) override {
    asked.push_back(defaultName);
    return answer;
  }
  void ShowMessage(const SaveMessage& message) override { messages.push_back(message); }
  void Explain(SaveOutcome outcome, const std::string&) override { explained.push_back(outcome); }
};

class SavePipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::StartMediaServices());
    ::setenv("TMPDIR", temp.path().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  SaveRequest Request(const std::string& path, std::int32_t startMs, std::int32_t endMs) {
    SaveRequest r;
    r.fileLoaded = true;
    r.path = path;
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
  EXPECT_EQ(OnSavePrc(r, ui), SaveOutcome::NoFile);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Choose a sound file before saving.");
  EXPECT_EQ(ui.messages[0].caption, "No Sound File Selected");
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::None);
  EXPECT_TRUE(ui.asked.empty());
}

TEST_F(SavePipeline, SavesTheSpanAsASoundDatabase) {
  const std::string input = WaveFixture("Take.1.wav", 22050, 2, 22050 * 2);  // 2 s stereo
  FakeUi ui;
  ui.answer = files / "out.prc";
  EXPECT_EQ(OnSavePrc(Request(input, 500, 1200), ui), SaveOutcome::Done);
  ASSERT_EQ(ui.asked, std::vector<std::string>{"Take"});
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "The sound was successfully converted.");
  EXPECT_EQ(ui.messages[0].caption, "Done");
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Information);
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
  EXPECT_EQ(OnSavePrc(Request(input, 0, 1000), ui), SaveOutcome::Cancelled);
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
    SaveMessage message;
  } cases[] = {
      {"empty span", 400, 400, files / "o1.prc", SaveOutcome::ConversionFailed, ConversionFailedMessage()},
      {"negative span", 900, 100, files / "o2.prc", SaveOutcome::ConversionFailed,
       ConversionFailedMessage()},
      {"unwritable output", 0, 1000, blocker + "/o3.prc", SaveOutcome::WriteFailed, WriteFailedMessage()},
  };
  for (const auto& c : cases) {
    FakeUi ui;
    ui.answer = c.output;
    EXPECT_EQ(OnSavePrc(Request(input, c.startMs, c.endMs), ui), c.outcome) << c.what;
    ASSERT_EQ(ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(ui.messages[0].text, c.message.text) << c.what;
    EXPECT_EQ(ui.messages[0].caption, "Error");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(temp.Entries().empty()) << c.what;
  }
  EXPECT_EQ(files.Entries().size(), 2u) << "only the input and the blocker";
  EXPECT_EQ(ConversionFailedMessage().text,
            "There was error converting the audio file.  Please try a different file.");
  EXPECT_EQ(WriteFailedMessage().text, "There was an error writing the PRC file.");
}

TEST_F(SavePipeline, AFileThatChangedSinceItWasMeasuredIsNotSaved) {
  const std::string input = WaveFixture("a.wav", 11025, 1, 11025);
  SaveRequest request = Request(input, 0, 1000);
  request.lengthMs = 1000;
  testsupport::WriteFile(input, testsupport::MakeWave(11025, 1, 5000));  // shrank meanwhile
  FakeUi ui;
  ui.answer = files / "out.prc";
  EXPECT_EQ(OnSavePrc(request, ui), SaveOutcome::SoundChanged);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, SoundChangedMessage().text);
  EXPECT_TRUE(ui.asked.empty());
  EXPECT_EQ(files.Entries().size(), 1u);

  request.lengthMs = 453;  // what it measures now
  ui = FakeUi();
  ui.answer = files / "out.prc";
  EXPECT_EQ(OnSavePrc(request, ui), SaveOutcome::Done);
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
    EXPECT_EQ(OnSavePrc(Request(c.path, 0, 1000), ui), c.outcome) << c.path;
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
  EXPECT_EQ(OnSavePrc(Request(input, 0, 2899772), over), SaveOutcome::TooLong);
  ASSERT_EQ(over.messages.size(), 1u);
  EXPECT_EQ(over.messages[0].text, TooLongMessage().text);
  EXPECT_EQ(over.messages[0].caption, "Error");
  EXPECT_TRUE(over.asked.empty());
  EXPECT_EQ(files.Entries(), std::vector<std::string>{"long.flac"});

  // 00:48:19.771: 1739862 units, 31969964 samples, 44 + 63939928 = 63939972
  // bytes: 999 full resources and 63912 bytes in w999.
  FakeUi longest;
  longest.answer = files / "longest.prc";
  ASSERT_EQ(OnSavePrc(Request(input, 0, 2899771), longest), SaveOutcome::Done);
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
