#include "soundexport/save_pipeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "media/media_services.h"
#include "media/sound_movie.h"
#include "palmdb/palm_database.h"
#include "support/test_files.h"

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

TEST_F(SavePipeline, ASpanTooLongToNumberIsRefusedBeforeAnythingIsWritten) {
  if (!testsupport::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the fixture";
  const std::string input = files / "long.flac";  // 50 minutes of silence
  const std::string cmd = "ffmpeg -v error -f lavfi -i anullsrc=r=8000:cl=mono -t 3000 -c:a flac '" +
                          input + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  FakeUi ui;
  ui.answer = files / "long.prc";
  EXPECT_EQ(OnSavePrc(Request(input, 0, 3000000), ui), SaveOutcome::TooLong);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, TooLongMessage().text);
  EXPECT_TRUE(ui.asked.empty());
  EXPECT_EQ(files.Entries().size(), 1u);
}
