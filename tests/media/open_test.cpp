// Opening files as movies: what each kind of bad input gives, what the sound
// track says about itself, and which files are still pictures.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/sound_movie.h"
#include "media/still_image.h"
#include "media_test_support.h"
#include "support/permissions.h"
#include "support/media_result.h"

namespace {

using mediatest::Fixture;
using mediatest::MediaTest;

// Checks how files open as movies, separating three outcomes: the file is refused, it opens
// without playable sound, or it opens with a sound track that has media. Tables of fixtures and of
// files made in the scratch folder run through OpenMovieFile, OpenSoundFile and GetSoundLengthMs,
// which must agree on the code and the reason. Other tests compare the track's description with
// known fixtures, match the movie's route against IsStillImage, and replace a file under an open
// movie to show that it keeps reading the original.
class OpenTest : public MediaTest {};

TEST_F(OpenTest, ResultsForFilesThatAreNoSound) {
  // A WAVE file in a format tag nobody decodes: a sound track without media.
  const std::string unknownCodec = Scratch("unknown-codec.wav");
  // The RIFF structure is well formed and only the format tag is unknown, so the file opens and
  // the failure comes later, at the sound media.
  mediatest::WriteBytes(unknownCodec, mediatest::WaveBytes(0x7777, 8000, 1, std::vector<std::uint8_t>(800, 0x55), 8));
  struct Case {
    std::string path;
    // open is what OpenMovieFile gives; sound is what SoundTrackError, OpenSoundFile and
    // GetSoundLengthMs each give. They differ where a file opens as a movie but has no usable
    // sound: a picture has no sound track (invalidTrack), an unknown codec has a track without
    // media (invalidMedia).
    media::OSErr open, sound;
  };
  const Case cases[] = {
      {"", media::paramErr, media::paramErr},
      {Fixture("no-such-file.wav"), media::fnfErr, media::fnfErr},
      {Fixture("no-such-folder/tone.wav"), media::fnfErr, media::fnfErr},
      {Fixture("tone.wav/inside"), media::fnfErr, media::fnfErr},
      {MEDIA_FIXTURES, media::paramErr, media::paramErr},
      {"/dev/zero", media::paramErr, media::paramErr},
      {"/proc/self/mem", media::ioErr, media::ioErr},  // reading from 0 fails: nothing is mapped there
      {Fixture("notes.txt"), media::noMovieFound, media::noMovieFound},
      {Fixture("empty.wav"), media::noMovieFound, media::noMovieFound},
      {Fixture("picture.png"), media::noErr, media::invalidTrack},
      {Fixture("silent-video.mp4"), media::noErr, media::invalidTrack},
      {unknownCodec, media::noErr, media::invalidMedia},
      {Fixture("video.mp4"), media::noErr, media::noErr},
      {Fixture("truncated.mp3"), media::noErr, media::noErr},
      {Fixture("damaged.mp3"), media::noErr, media::noErr},
  };
  for (const Case& c : cases) {
    std::unique_ptr<media::Movie> movie;
    EXPECT_EQ(testsupport::Take(media::OpenMovieFile(c.path), movie), c.open) << c.path;
    // A movie comes back exactly when the code is noErr, never beside an error.
    EXPECT_EQ(movie != nullptr, c.open == media::noErr) << c.path;
    // A movie that opens may still have no track, or a track without media.
    if (movie) {
      EXPECT_EQ(media::SoundTrackError(*movie), c.sound) << c.path;
    }
    // Opened as a sound file, it comes back only with a track that has media.
    EXPECT_EQ(testsupport::Take(media::OpenSoundFile(c.path), movie), c.sound) << c.path;
    // The same pointer may still hold the movie from OpenMovieFile, as it does for picture.png, so
    // a refusal has to leave it null and not merely untouched.
    EXPECT_EQ(movie != nullptr, c.sound == media::noErr) << c.path;
    std::int32_t lengthMs = -1;
    EXPECT_EQ(testsupport::Take(media::GetSoundLengthMs(c.path), lengthMs), c.sound) << c.path;
    // Success must give a positive length, and a failure must not leave one behind.
    EXPECT_EQ(lengthMs > 0, c.sound == media::noErr) << c.path;
  }
}

// Each failure comes with its code and a reason that says more: the system's
// text for a file it refuses, FFmpeg's own text where FFmpeg refused the file
// or its decoder, and the one phrase the command line prints.
TEST_F(OpenTest, FailuresCarryTheirCodeAndReason) {
  // 1600 bytes of 16-bit mono are 800 silent samples. The damaged files below are made from this
  // valid one, so each differs from it in a single respect.
  const std::vector<std::uint8_t> tone = mediatest::WaveBytes(1, 8000, 1, std::vector<std::uint8_t>(1600, 0), 16);
  std::vector<std::uint8_t> noChannels = tone;
  // The count is a little-endian 16-bit number whose high byte is already zero, so clearing the
  // low byte turns one channel into none.
  noChannels[22] = 0;  // the fmt chunk's channel count
  const std::string damaged = Scratch("no-channels.wav");
  mediatest::WriteBytes(damaged, noChannels);
  const std::string riffOnly = Scratch("riff-only.wav");
  // Twelve bytes are the RIFF tag, the size and the WAVE tag: the file is recognizable by its
  // start but has no chunk to read.
  mediatest::WriteBytes(riffOnly, std::vector<std::uint8_t>(tone.begin(), tone.begin() + 12));
  const std::string unknownCodec = Scratch("unknown-codec.wav");
  mediatest::WriteBytes(unknownCodec, mediatest::WaveBytes(0x7777, 8000, 1, std::vector<std::uint8_t>(800, 0x55), 8));
  struct Case {
    std::string path;
    media::OSErr code;
    std::string why;
  };
  // The reasons are compared whole, so a change in the wording of the system or of FFmpeg fails
  // here too.
  const Case cases[] = {
      {Fixture("no-such-file.wav"), media::fnfErr, "No such file or directory"},
      {MEDIA_FIXTURES, media::paramErr, "not a regular file"},
      {Fixture("notes.txt"), media::noMovieFound, "Invalid data found when processing input"},
      {riffOnly, media::noMovieFound, "Invalid data found when processing input"},
      {damaged, media::invalidMedia, "Invalid argument"},
      {unknownCodec, media::invalidMedia, "FFmpeg does not know how the sound is coded"},
  };
  for (const Case& c : cases) {
    const auto sound = media::OpenSoundFile(c.path);
    // error() may be called only on a failed result. An empty MediaError stands in for an
    // unexpected success, so the checks below report it and the loop goes on.
    const media::MediaError opened = sound ? media::MediaError{} : sound.error();
    EXPECT_EQ(opened.code, c.code) << c.path;
    EXPECT_EQ(opened.why, c.why) << c.path;
    // The printed form is the code's general text, a colon and the specific reason.
    EXPECT_EQ(media::Describe(opened), std::string(media::ResultText(c.code)) + ": " + c.why);
    const media::MediaResult<std::int32_t> length = media::GetSoundLengthMs(c.path);
    ASSERT_FALSE(length) << c.path;
    EXPECT_EQ(length.error().code, c.code) << c.path;
    EXPECT_EQ(length.error().why, c.why) << c.path;
  }
}

TEST_F(OpenTest, FileWithoutReadPermissionIsAnIoError) {
  std::unique_ptr<media::Movie> movie;
  const std::string locked = Scratch("locked.wav");
  mediatest::WriteWave16(locked, 8000, 1, std::vector<std::int16_t>(800, 0));
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // Root can read a file whatever its mode, and then the open would succeed. This tries to make
  // the permission bits count for the scope; if Binds says they do not, the test is skipped, since
  // it could prove nothing.
  testsupport::ScopedPermissionsBind asAnyUser;
  if (!asAnyUser.Binds()) GTEST_SKIP() << "skipped: root cannot give up its power over file permissions here";
  std::string why;
  // A file that exists but cannot be read gives ioErr, while a missing one gives fnfErr.
  EXPECT_EQ(testsupport::Take(media::OpenMovieFile(locked), movie, &why), media::ioErr);
  EXPECT_EQ(why, "Permission denied");
}

TEST_F(OpenTest, SoundMediaDescribesTheTrack) {
  struct Case {
    std::string name, codec;
    std::int32_t rate, channels;
  };
  const Case cases[] = {
      {"tone.wav", "pcm_s16le", 44100, 2},  {"tone.aiff", "pcm_s16be", 44100, 2},
      {"tone.flac", "flac", 44100, 2},      {"tone-8k-mono.mp3", "mp3", 8000, 1},
      {"tone.m4a", "aac", 44100, 2},        {"tone.opus", "opus", 48000, 2},
      {"video.mp4", "aac", 44100, 2},
  };
  for (const Case& c : cases) {
    std::unique_ptr<media::Movie> movie;
    ASSERT_EQ(testsupport::Take(media::OpenSoundFile(Fixture(c.name)), movie), media::noErr) << c.name;
    // Points into the movie, so it is used only while the movie of this round lives.
    const media::SoundMedia* m = movie->GetSoundMedia();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->codec, c.codec) << c.name;
    EXPECT_EQ(m->timeScale, c.rate) << c.name;
    EXPECT_EQ(m->channels, c.channels) << c.name;
    EXPECT_FALSE(m->music);
    // The movie's own clock runs at 600 units a second whatever the sound's rate, so times in the
    // two scales must not be mixed.
    EXPECT_EQ(movie->GetMovieTimeScale(), 600);
  }
}

TEST_F(OpenTest, StillPicturesAreToldByContent) {
  // A picture under a sound file's name is still a picture.
  const std::string disguised = Scratch("disguised.mp3");
  mediatest::WriteBytes(disguised, mediatest::ReadBytes(Fixture("picture.png")));
  // IsStillImage has no error to return: a missing file, a folder and an empty file are simply
  // false.
  const std::pair<std::string, bool> cases[] = {
      {Fixture("picture.png"), true},   {Fixture("picture.jpg"), true},   {Fixture("picture.gif"), true},
      {Fixture("picture.bmp"), true},   {Fixture("picture.tiff"), true},  {Fixture("picture.webp"), true},
      {disguised, true},                {Fixture("tone.wav"), false},     {Fixture("tone.mp3"), false},
      {Fixture("video.mp4"), false},    {Fixture("silent-video.mp4"), false}, {Fixture("notes.txt"), false},
      {Fixture("empty.wav"), false},    {Fixture("no-such-file.png"), false}, {MEDIA_FIXTURES, false},
  };
  for (const auto& [path, still] : cases) EXPECT_EQ(media::IsStillImage(path), still) << path;
}

TEST_F(OpenTest, TheMovieOpeningTellsStillPicturesAsIsStillImageDoes) {
  const std::string disguised = Scratch("disguised.mp3");
  mediatest::WriteBytes(disguised, mediatest::ReadBytes(Fixture("picture.png")));
  // Only files that open are listed, because the route is read from the movie.
  const std::string cases[] = {Fixture("picture.png"),  Fixture("picture.jpg"), Fixture("picture.gif"),
                               Fixture("picture.bmp"),  Fixture("picture.tiff"), Fixture("picture.webp"),
                               disguised,               Fixture("tone.wav"),    Fixture("tone.mp3"),
                               Fixture("video.mp4"),    Fixture("silent-video.mp4")};
  for (const std::string& path : cases) {
    std::unique_ptr<media::Movie> movie;
    ASSERT_EQ(testsupport::Take(media::OpenMovieFile(path), movie), media::noErr) << path;
    const bool still = media::IsStillImage(path);
    // silent-video.mp4 expects the Sound route although it has no sound track, so this route does
    // not promise sound; SoundTrackError tells that.
    EXPECT_EQ(movie->Route(), still ? media::MovieRoute::StillImage : media::MovieRoute::Sound) << path;
  }
}

// Every reading of a movie's file (measuring, starting over, seeking, twins)
// goes through the one opening: a movie whose path now names another file
// still exports the sound it opened, sample for sample.
TEST_F(OpenTest, AMovieReadsOnlyTheFileItOpened) {
  for (const std::string name : {"tone.mp3", "tone.flac", "tone.m4a", "tone.opus", "tone.wav", "video.mp4"}) {
    const std::string copy = Scratch(name);
    // Works on a copy because the file is deleted and replaced below.
    mediatest::WriteBytes(copy, mediatest::ReadBytes(Fixture(name)));
    std::unique_ptr<media::Movie> movie;
    ASSERT_EQ(testsupport::Take(media::OpenMovieFile(copy), movie), media::noErr) << name;
    // Unlinking removes the name while an open descriptor keeps the old contents. Writing over the
    // file in place would instead change the very data the movie reads. The text file then created
    // under the same path is no movie, so anything that opened the path again would fail.
    ASSERT_EQ(::unlink(copy.c_str()), 0);
    mediatest::WriteBytes(copy, mediatest::ReadBytes(Fixture("notes.txt")));
    // Starting at 1250 ms makes the export reach a place inside the sound after the path has
    // changed.
    media::CopyMovieSelection(*movie, 1250, 500);
    ASSERT_EQ(media::ConvertMovieToFile(*movie, Scratch("moved.wav")), media::noErr) << name;

    std::unique_ptr<media::Movie> fixture;
    ASSERT_EQ(testsupport::Take(media::OpenSoundFile(Fixture(name)), fixture), media::noErr) << name;
    media::CopyMovieSelection(*fixture, 1250, 500);
    ASSERT_EQ(media::ConvertMovieToFile(*fixture, Scratch("fixture.wav")), media::noErr) << name;
    // The untouched fixture, cut to the same span, is the reference. Comparing whole files catches
    // a shift of one sample, which equal sizes would hide.
    EXPECT_EQ(mediatest::ReadBytes(Scratch("moved.wav")), mediatest::ReadBytes(Scratch("fixture.wav"))) << name;
  }
}

}  // namespace
