// Classic Mac sound files opened as movies: each header kind and container,
// measured through the decoder; the whole sound for Play whatever span is
// asked, the span for Save; refusals with their reasons; the real files.
#include <cmath>
#include <filesystem>
#include <string_view>

#include "media/wave_export.h"
#include "routes_test_support.h"
#include "support/mac_fixtures.h"
#include "support/requirements.h"
#include "media/preview.h"
#include "support/media_result.h"

namespace {

using namespace macfixture;
using routestest::ExportedBytes;
using routestest::ReadSpan;

// Builds classic Mac sounds from recipes and checks what the movie calls make of them. A recipe
// becomes a 'snd ' resource, Fork puts it into a resource fork, Wrap may add a container, and the
// fixture writes the bytes to the scratch folder, where they are opened by path. Expected rates
// pass through DecoderRate, since the resource holds a 16.16 fixed-point rate and the movie a
// whole number. Later tests compare the Play and Save spans with those of a WAVE file of equal
// length, then check refusals and a shared folder of sample files.
constexpr std::uint32_t k22kFixed = 0x56EE8BA3;  // 22254.5454 Hz
constexpr std::uint8_t kCompressedResource = 0x01;  // resource attribute bit

// One byte is one frame here, so the frame count serves as both the declared length and the data
// size.
SndRecipe Standard(std::uint32_t frames, int format = 1) { return StandardSnd(frames, frames, format); }

// The data size follows from the shape: 500 frames of 16-bit stereo take 500 * 2 * 16 / 8 = 2000
// bytes. Widening frames first keeps the product out of 32-bit arithmetic where size_t is larger.
SndRecipe Extended(std::uint32_t channels, std::uint16_t bits, std::uint32_t frames) {
  return ExtendedSnd(channels, bits, frames, std::size_t{frames} * channels * bits / 8);
}

// The declared count and the data size are given separately because a compressed sound may declare
// packets, not samples, so neither follows from the other without knowing the format.
SndRecipe Compressed(std::uint32_t channels, std::string_view format, std::int16_t id, std::uint16_t bits,
                     std::uint32_t declared, std::size_t bytes) {
  return CompressedSnd(channels, format, id, bits, declared, bytes);
}

Bytes Fork(const SndRecipe& recipe, std::uint8_t attributes = 0) {
  Bytes snd = MakeSnd(recipe);
  // Counting back from the end relies on the sample data being the last thing in the resource. A
  // block is 34 bytes, and the low seven bits of its second byte are the step index: the mask
  // limits it to 63, so 0x7F becomes 0x3F. Other formats keep their bytes as built.
  if (recipe.compression == Code("ima4")) {
    // The fixture's sample bytes would give step indexes above 88 in the
    // blocks' preambles, which decoders refuse: each is made valid.
    for (std::size_t at = snd.size() - recipe.dataBytes; at + 34 <= snd.size(); at += 34) snd[at + 1] &= 0x3F;
  }
  return MakeResourceFork({{Code("snd "), 128, "Sound", attributes, snd}});
}

enum class Container { Bare, AppleDouble, AppleSingle, MacBinaryII, MacBinaryIII, BinHex };

// The container goes around the finished fork, so the same recipe can be tried in any of them.
Bytes Wrap(const Bytes& fork, Container container) {
  switch (container) {
    case Container::Bare: return fork;
    case Container::AppleDouble: return WrapApple(fork, Apple::DoubleV2);
    case Container::AppleSingle: return WrapApple(fork, Apple::SingleV2);
    case Container::MacBinaryII: return WrapMacBinary(fork, MacBinary::II);
    case Container::MacBinaryIII: return WrapMacBinary(fork, MacBinary::III);
    case Container::BinHex: return WrapBinHex(fork);
  }
  // Each enumerator returns above; this is reached only by a value outside the enum.
  return fork;
}

// The whole-number rate that FFmpeg's AIFF-C reader gives the exact rate.
std::int32_t DecoderRate(std::uint32_t rateFixed) {
  // Dividing as a double keeps the fraction for rounding: 0x56EE8BA3 is 22254.545 and gives 22255,
  // where an integer division would give 22254. 0x56F10000 is 22257 exactly.
  return static_cast<std::int32_t>(std::lround(rateFixed / 65536.0));
}

class System7Route : public routestest::RouteTest {};

// ---- each header kind, each container, decoded to its frame count ----

struct KindCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  SndRecipe recipe;
  Container container;
  std::int32_t channels;
  // Frames after decoding, counted per channel, which for packed formats is more than the recipe
  // declares.
  std::int64_t frames;
  const char* codec;
};

// For the packed kinds the expected frames are packets times samples per packet. MACE gives 6
// samples a packet: 100 packets make 600 frames, and 90 stereo packets make 540. An ima4 block
// gives 64 samples from 34 bytes: 680 bytes are 10 blocks for each of two channels, so 640 frames.
// In the other rows the declared count is already the frame count.
const KindCase kKinds[] = {
    {"standard_bare", Standard(1000), Container::Bare, 1, 1000, "pcm_u8"},
    {"standard_format2_appledouble", Standard(777, 2), Container::AppleDouble, 1, 777, "pcm_u8"},
    {"extended_16bit_stereo_applesingle", Extended(2, 16, 500), Container::AppleSingle, 2, 500, "pcm_s16be"},
    {"extended_8bit_macbinary2", Extended(1, 8, 640), Container::MacBinaryII, 1, 640, "pcm_u8"},
    {"mace3_macbinary3", Compressed(1, "", 3, 8, 100, 200), Container::MacBinaryIII, 1, 600, "mace3"},
    {"mace6_binhex", Compressed(2, "MAC6", -1, 8, 90, 180), Container::BinHex, 2, 540, "mace6"},
    {"ima4_stereo_bare", Compressed(2, "ima4", -1, 16, 10, 680), Container::Bare, 2, 640, "adpcm_ima_qt"},
    {"ulaw_appledouble", Compressed(1, "ulaw", -1, 8, 400, 400), Container::AppleDouble, 1, 400, "pcm_mulaw"},
    {"alaw_stereo_bare", Compressed(2, "alaw", -1, 8, 200, 400), Container::Bare, 2, 200, "pcm_alaw"},
    {"twos_16_bare", Compressed(1, "twos", -1, 16, 100, 200), Container::Bare, 1, 100, "pcm_s16be"},
    {"twos_8_bare", Compressed(1, "twos", -1, 8, 100, 100), Container::Bare, 1, 100, "pcm_s8"},
    {"sowt_16_stereo_bare", Compressed(2, "sowt", -1, 16, 100, 400), Container::Bare, 2, 100, "pcm_s16le"},
};

// System7Route already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HeaderKinds : public System7Route, public testing::WithParamInterface<KindCase> {};

TEST_P(HeaderKinds, OpenAsAMovieOfTheirExactLength) {
  const KindCase& c = GetParam();
  // A name that says something else: only the content counts.
  const std::string path = Write("sound.mp3", Wrap(Fork(c.recipe), c.container));
  std::unique_ptr<media::Movie> movie;
  std::string why;
  // Asserted because the checks below dereference the movie.
  ASSERT_EQ(testsupport::Take(media::OpenSoundFile(path), movie, &why), media::noErr) << why;
  EXPECT_TRUE(movie->IsSystem7Sound());
  const media::SoundMedia& media = *movie->GetSoundMedia();
  EXPECT_FALSE(media.music);
  EXPECT_EQ(media.duration, c.frames);
  EXPECT_EQ(media.channels, c.channels);
  EXPECT_EQ(media.timeScale, DecoderRate(c.recipe.rateFixed));
  EXPECT_EQ(media.codec, c.codec);
  // The decoder yields every frame that was counted.
  EXPECT_EQ(ReadSpan(*movie->GetSoundSource(), 0, c.frames).size(), static_cast<std::size_t>(c.frames * c.channels));

  // The length asked by path must agree with the one worked out from the open movie's frames and
  // rate. Starting at -1 keeps an unwritten result from looking like a length.
  std::int32_t lengthMs = -1;
  EXPECT_EQ(testsupport::Take(media::GetSoundLengthMs(path), lengthMs), media::noErr);
  EXPECT_EQ(lengthMs, media::MediaLengthMs(c.frames, media.timeScale));
}

// The empty prefix leaves the test names starting with HeaderKinds, and the lambda ends them with
// the case's name instead of an index.
INSTANTIATE_TEST_SUITE_P(, HeaderKinds, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<KindCase>& kind) { return kind.param.name; });

TEST_F(System7Route, SamplesComeThroughUnchanged) {
  // 8-bit offset binary: byte b is (b - 128) / 128 at full scale +-1.
  const std::string path = Write("sound", Fork(Standard(300)));
  std::unique_ptr<media::Movie> movie;
  ASSERT_EQ(testsupport::Take(media::OpenSoundFile(path), movie), media::noErr);
  const std::vector<float> samples = ReadSpan(*movie->GetSoundSource(), 0, 300);
  // Must be the same bytes that the recipe put into the resource. Byte 0 decodes to -1, 128 to 0
  // and 255 to 0.9921875.
  const Bytes bytes = Pattern(300);
  // Sizes first, since the loop indexes both arrays by the same position.
  ASSERT_EQ(samples.size(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    ASSERT_FLOAT_EQ(samples[i], (bytes[i] - 128) / 128.0f) << i;
}

// ---- the span: ignored for Play, kept for Save ----

TEST_F(System7Route, PlayTakesTheWholeSoundAndSaveTheSpan) {
  // A second of each, at the rate the decoder gives the System 7 sound.
  const std::int32_t rate = DecoderRate(k22kFixed);
  // As many frames as the rate make one second, 22255 of them, in both files.
  const std::int64_t frames = rate;
  const std::string system7 = Write("sound", Fork(Standard(static_cast<std::uint32_t>(frames))));
  const std::string wave = Write("sound.wav", testsupport::MakeWave(static_cast<std::uint32_t>(rate), 1,
                                                                    static_cast<std::uint32_t>(frames)));

  // What Play opens: the System 7 sound whole, the WAVE file cut.
  std::unique_ptr<media::Movie> played;
  // The numbers are a start and a length in milliseconds, not a start and an end: a quarter second
  // in, for half a second.
  ASSERT_EQ(testsupport::Take(media::OpenPlayedSpan(system7, 250, 500), played), media::noErr);
  EXPECT_EQ(played->SelectionStartFrame(), 0);
  EXPECT_EQ(played->SelectionFrames(), frames);
  ASSERT_EQ(testsupport::Take(media::OpenPlayedSpan(wave, 250, 500), played), media::noErr);
  EXPECT_GT(played->SelectionStartFrame(), 0);
  EXPECT_LT(played->SelectionFrames(), frames);

  // What Save does: the same span cut from either, and the same export.
  std::uintmax_t exported[2] = {};
  std::int64_t cut[2] = {};
  const std::string paths[2] = {system7, wave};
  // Both exports go to the same out.wav; this is sound because ExportedBytes reads the size before
  // the next round overwrites the file.
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<media::Movie> saved;
    ASSERT_EQ(testsupport::Take(media::OpenMovieFile(paths[i]), saved), media::noErr);
    media::CopyMovieSelection(*saved, 250, 500);
    cut[i] = saved->SelectionFrames();
    exported[i] = ExportedBytes(*saved, Path("out.wav"));
    EXPECT_EQ(exported[i], media::ExpectedWaveBytes(*saved));
  }
  EXPECT_EQ(cut[0], cut[1]);
  EXPECT_EQ(exported[0], exported[1]);
  const auto samples = static_cast<std::uintmax_t>(media::WaveSampleCount(cut[0], rate));
  EXPECT_EQ(exported[0], media::kWaveHeaderBytes + 2 * samples);
  // Half a second at 22255 Hz is 11127.5 frames, so the cut cannot be exact and may be off by up
  // to two frames.
  EXPECT_NEAR(static_cast<double>(cut[0]), 0.5 * rate, 2);
}

// ---- refusals ----

TEST_F(System7Route, RefusedFilesSayWhy) {
  SndRecipe commandsOnly = Standard(100);
  commandsOnly.soundCommand = 0x0028;  // a note command: nothing to sample
  const struct {
    const char* name;
    Bytes file;
    media::OSErr expected;
    const char* says;
  } cases[] = {
      {"compressed_resource", Fork(Standard(100), kCompressedResource), media::badFormat,
       "is a compressed resource"},
      {"commands_only", WrapApple(Fork(commandsOnly), Apple::DoubleV2), media::badFormat, "holds no sampled sound"},
      {"no_snd_resource", MakeResourceFork({{Code("STR "), 128, "", 0, Bytes{3, 'a', 'b', 'c'}}}),
       media::noMovieFound, "without a 'snd ' resource"},
      {"header_outside_resource",
       [] {
         Bytes snd = MakeSnd(Standard(100));
         // In this format 1 resource the long at byte 16 is the sound command's offset to the
         // sound header. 0x10000 points 65536 bytes in, far beyond a resource of 100 samples.
         Poke32(snd, 16, 0x10000);
         return MakeResourceFork({{Code("snd "), 128, "", 0, snd}});
       }(),
       media::badFormat, "lies outside"},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.file);
    std::unique_ptr<media::Movie> movie;
    std::string why;
    EXPECT_EQ(testsupport::Take(media::OpenMovieFile(path), movie, &why), c.expected) << c.name;
    EXPECT_EQ(movie, nullptr) << c.name;
    EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
    // A refusal must write 0 over this -1.
    std::int32_t lengthMs = -1;
    // Without the clear, the reason left by OpenMovieFile could satisfy the check on
    // GetSoundLengthMs.
    why.clear();
    EXPECT_EQ(testsupport::Take(media::GetSoundLengthMs(path), lengthMs, &why), c.expected) << c.name;
    EXPECT_EQ(lengthMs, 0) << c.name;
    EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
  }
}

// ---- the real files ----

TEST_F(System7Route, RealFilesOpenWithTheirFirstSound) {
  REQUIRE_SHARED_SAMPLES("mac");
  const std::filesystem::path dir = testsupport::SharedSamples("mac");
  const struct {
    const char* file;
    std::int32_t rate;
    std::int32_t channels;
    std::int64_t frames;
  } cases[] = {
      {"Bugdom2_Lose.song.rsrc", 44100, 2, 1'122'048},
      {"Bugdom_Main.sounds.rsrc", DecoderRate(0x56F10000), 1, 2645},
      {"Nanosaur_Main.sounds.rsrc", DecoderRate(0x56F10000), 1, 2645},
      {"MightyMike_Weapon.sounds.rsrc", DecoderRate(0x56EE8B9F), 1, 5408},
      {"GliderPRO_Nemos_Market.hqx", DecoderRate(k22kFixed), 1, 13818},
  };
  for (const auto& c : cases) {
    const std::string path = (dir / c.file).string();
    std::unique_ptr<media::Movie> movie;
    std::string why;
    // The span asked starts at 1000 ms, but 2645 frames at 22257 Hz last only about 119 ms.
    // Getting the full frame count back shows that the span was ignored, not clipped.
    ASSERT_EQ(testsupport::Take(media::OpenPlayedSpan(path, 1000, 500), movie, &why), media::noErr) << c.file << ": " << why;
    EXPECT_TRUE(movie->IsSystem7Sound()) << c.file;
    const media::SoundMedia& media = *movie->GetSoundMedia();
    EXPECT_EQ(media.timeScale, c.rate) << c.file;
    EXPECT_EQ(media.channels, c.channels) << c.file;
    EXPECT_EQ(media.duration, c.frames) << c.file;
    EXPECT_EQ(movie->SelectionFrames(), c.frames) << c.file;
  }
  // Files added to the folder later open too.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Whatever is in the folder must open as a sound with a length above zero, so a text file or a
    // subfolder placed there fails the test.
    std::int32_t lengthMs = 0;
    std::string why;
    EXPECT_EQ(testsupport::Take(media::GetSoundLengthMs(entry.path().string()), lengthMs, &why), media::noErr) << entry.path() << why;
    EXPECT_GT(lengthMs, 0) << entry.path();
  }
}

}  // namespace
