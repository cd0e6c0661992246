// MIDI files opened as movies with a music track: length, span, export, and
// a missing soundfont named in the reason.
#include <cstdlib>
#include <optional>

#include "media/midi_source.h"
#include "media/wave_export.h"
#include "routes_test_support.h"
#include "support/requirements.h"
#include "media/preview.h"
#include "support/media_result.h"

namespace {

using routestest::ExportedBytes;

// Format 0, 480 ticks a quarter at 120 beats a minute: one note of a second.
std::vector<std::uint8_t> OneSecondOfMusic() {
  std::vector<std::uint8_t> track = {
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 500000 us a quarter
      0x00, 0xC0, 0x00,                          // piano
      0x00, 0x90, 0x3C, 0x64,                    // note on
      0x87, 0x40, 0x80, 0x3C, 0x40,              // 960 ticks later, note off
      0x00, 0xFF, 0x2F, 0x00,                    // end of track
  };
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  const auto n = static_cast<std::uint32_t>(track.size());
  file.insert(file.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// Sets an environment variable for the scope, and restores what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class MusicRoute : public routestest::RouteTest {};

TEST_F(MusicRoute, MidiFileIsAMovieWithAMusicTrack) {
  REQUIRE_SOUNDFONT();
  const std::string path = Write("tune.wav", OneSecondOfMusic());
  std::unique_ptr<media::Movie> movie;
  std::string why;
  const media::OSErr err = testsupport::Take(media::OpenSoundFile(path), movie, &why);
  ASSERT_EQ(err, media::noErr) << why;
  EXPECT_FALSE(movie->IsSystem7Sound());
  const media::SoundMedia& music = *movie->GetSoundMedia();
  EXPECT_TRUE(music.music);
  EXPECT_EQ(music.timeScale, media::kMidiRate);
  // A second of music and the second of tail after its last event.
  EXPECT_EQ(music.duration, 2 * 22050);
  std::int32_t lengthMs = 0;
  EXPECT_EQ(testsupport::Take(media::GetSoundLengthMs(path), lengthMs), media::noErr);
  EXPECT_EQ(lengthMs, 2000);

  // Play and Save cut the span of music as of sound.
  ASSERT_EQ(testsupport::Take(media::OpenPlayedSpan(path, 500, 1000), movie), media::noErr);
  EXPECT_EQ(movie->SelectionStartFrame(), media::kMidiRate / 2);
  EXPECT_EQ(movie->SelectionFrames(), media::kMidiRate);
  ASSERT_EQ(testsupport::Take(media::OpenMovieFile(path), movie), media::noErr);
  media::CopyMovieSelection(*movie, 500, 1000);
  EXPECT_EQ(ExportedBytes(*movie, Path("out.wav")), media::kWaveHeaderBytes + 2u * media::kWaveRate);
}

TEST_F(MusicRoute, MissingSoundfontIsNamed) {
  const char* missing = "/nonexistent/quavette-test.sf2";
  ScopedEnv soundfont("QUAVETTE_SOUNDFONT", missing);
  const std::string path = Write("tune.mid", OneSecondOfMusic());
  std::unique_ptr<media::Movie> movie;
  std::string why;
  // The track is there; it cannot be played.
  EXPECT_EQ(testsupport::Take(media::OpenSoundFile(path), movie), media::invalidMedia);
  ASSERT_EQ(testsupport::Take(media::OpenMovieFile(path), movie), media::noErr);
  EXPECT_EQ(testsupport::Code(media::SoundTrackError(*movie), &why), media::invalidMedia);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->GetSoundMedia(), nullptr);
  EXPECT_NE(why.find(missing), std::string::npos) << why;
  EXPECT_EQ(media::ConvertMovieToFile(*movie, Path("out.wav")), media::invalidMedia);
}

}  // namespace
