// Plays through SDL's disk driver, which writes what was played to a file in
// the format the channel asked for, and compares it with the file's samples.
#include "media/media_services.h"
#include "media/preview.h"
#include "media/sdl_sound_channel.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/requirements.h"
#include "support/test_files.h"
#include "support/media_result.h"

using namespace media;

namespace {

// Whether SDL, asked directly, opens its disk driver here; why not, if not.
bool SdlDiskDriverOpens(std::string& why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = std::string("SDL's audio does not start: ") + SDL_GetError();
    return false;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  SDL_AudioSpec want{};
  want.freq = 22050;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  bool opened = device != 0 && driver != nullptr && std::string(driver) == "disk";
  if (device == 0) why = std::string("SDL's disk driver does not open: ") + SDL_GetError();
  else if (!opened) why = std::string("SDL chose the driver ") + (driver ? driver : "(none)") + ", not disk";
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return opened;
}

}  // namespace

TEST(PreviewOnSdl, WritesExactlyTheSelectionThenSilence) {
  // SDL reads these when its audio starts; the disk driver writes what was
  // played, as fast as it can.
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", PLAYED_FILE, 1);
  ::setenv("SDL_DISKAUDIODELAY", "0", 1);
  std::string why;
  REQUIRE_INSTALLED(SdlDiskDriverOpens(why), why);
  ASSERT_TRUE(StartMediaServices());
  testsupport::ScratchDir dir;
  const std::vector<std::uint8_t> wave = testsupport::MakeWave(22050, 1, 22050);
  const std::string path = dir / "tone.wav";
  testsupport::WriteFile(path, wave);
  std::remove(PLAYED_FILE);

  std::unique_ptr<Movie> movie;
  ASSERT_EQ(testsupport::Take(OpenPlayedSpan(path, 250, 500), movie), noErr);
  ASSERT_EQ(PlayMovieSelection(*movie, {}), noErr);

  const std::vector<std::uint8_t> raw = testsupport::ReadFile(PLAYED_FILE);
  std::vector<std::int16_t> played(raw.size() / 2);
  for (std::size_t i = 0; i < played.size(); ++i) {
    played[i] = static_cast<std::int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
  }
  std::vector<std::int16_t> expected;
  for (std::int64_t f = movie->SelectionStartFrame(); f < movie->SelectionStartFrame() + movie->SelectionFrames(); ++f) {
    const std::size_t at = 44 + static_cast<std::size_t>(f) * 2;
    expected.push_back(static_cast<std::int16_t>(wave[at] | (wave[at + 1] << 8)));
  }
  ASSERT_EQ(movie->SelectionFrames(), 11025);
  // Without real-time pacing the driver writes silence whenever the queue
  // runs dry, so gaps of silence may fall anywhere. Apart from those, what
  // was played is the selection, sample for sample, once.
  const auto nonZero = [](const std::vector<std::int16_t>& v) {
    std::vector<std::int16_t> out;
    std::copy_if(v.begin(), v.end(), std::back_inserter(out), [](std::int16_t s) { return s != 0; });
    return out;
  };
  const std::vector<std::int16_t> heard = nonZero(played);
  const std::vector<std::int16_t> wanted = nonZero(expected);
  ASSERT_GT(wanted.size(), 10000u);
  EXPECT_EQ(heard, wanted);
}
