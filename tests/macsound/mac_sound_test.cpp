/*
 * Checks that Mac sound files are found, decoded and refused as they should be, using files built
 * in memory and a few real ones. A recipe becomes an 'snd ' resource, the resource goes into a
 * resource fork, and the fork may go into a container; the reader under test must then undo these
 * layers. Tables of cases drive the parameterized tests for header kinds, containers and damaged
 * input, while plain tests cover foreign files, the choice among several sounds and the real
 * samples. No state is shared between tests, so they may run in any order.
 */
#include "macsound/mac_aifc.h"
#include "macsound/mac_containers.h"
#include "macsound/mac_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/mac_fixtures.h"
#include "support/requirements.h"

namespace {

using macsound::MacSound;
using Codec = MacSound::Codec;
using Header = MacSound::Header;
using namespace macfixture;

// Rates are 16.16 fixed point: the high half 0x56EE is 22254 and the low half 0x8BA3 / 65536 is
// about .5454.
constexpr std::uint32_t k22kFixed = 0x56EE8BA3;  // 22254.5454 Hz
constexpr std::uint32_t k11kFixed = 0x2B7745D1;  // 11127.27 Hz

// The id 128 and the default name "Sound" are repeated in the expectations of the header test and
// in the messages of the bad cases, so change them together.
Bytes OneSoundFork(const SndRecipe& recipe, std::string name = "Sound") {
  return MakeResourceFork({{Code("snd "), 128, std::move(name), 0, MakeSnd(recipe)}});
}

// ---- every header kind, through a bare fork, and its AIFF-C wrapping ----

struct HeaderCase {
  const char* name;
  SndRecipe recipe;
  Header header;
  Codec codec;
  int channels;
  // Sample frames per channel after clamping to the data present. A MACE packet gives 6 frames and
  // an IMA4 packet 64, so 100 MACE packets make 600.
  std::int64_t frames;
  // What the header claims, in sample frames, before any clamping; it differs from frames only in
  // the rows whose header claims too much.
  std::int64_t declaredFrames;
  // Bytes kept, whole frames or packets only: "ulaw" supplies 401 bytes for 400 declared one-byte
  // frames and keeps 400.
  std::size_t dataBytes;
  std::uint32_t aifcCompression;
  std::uint32_t aifcFrames;  // packets for MACE and IMA4
  // The size written in the COMM chunk, not the size of a stored sample: 16 for IMA4, u-law and
  // A-law, 8 for MACE.
  std::int16_t aifcSampleSize;
};

// The declared count and the bytes really present are given apart, so that a row can make them
// disagree: Std(1000, 600) must read as 600 frames.
SndRecipe Std(std::uint32_t declared, std::size_t bytes, int format = 1) {
  return StandardSnd(declared, bytes, format);
}

// A frame takes channels * bits / 8 bytes. Ext(2, 16, 500, 1001) therefore holds 250 whole frames
// of 4 bytes, and the odd last byte is dropped.
SndRecipe Ext(std::uint32_t channels, std::uint16_t bits, std::uint32_t frames, std::size_t bytes) {
  return ExtendedSnd(channels, bits, frames, bytes);
}

// An empty format leaves the compression to be told by id (3 and 4 for MACE), while the rows that
// name a format mostly pass id -1. For MACE and IMA4, declared counts packets, not sample frames.
SndRecipe Cmp(std::uint32_t channels, std::string_view format, std::int16_t id, std::uint16_t bits,
              std::uint32_t declared, std::size_t bytes) {
  SndRecipe s = CompressedSnd(channels, format, id, bits, declared, bytes);
  s.rateFixed = k11kFixed;
  return s;
}

// Takes the recipe by value, so the caller's recipe stays as it was; the commands in before come
// ahead of the one that leads to the sampled sound.
SndRecipe WithCommands(SndRecipe s, std::vector<SndCommand> before, std::uint16_t soundCommand) {
  s.before = std::move(before);
  s.soundCommand = soundCommand;
  return s;
}

// Values follow the field order of HeaderCase. Worked row "ima4_clamped_to_whole_packets": a
// stereo packet is 2 * 34 = 68 bytes, so 380 bytes hold 5 packets, or 340 bytes and 5 * 64 = 320
// frames, against 10 * 64 = 640 declared. In "mace3_clamped" a mono packet is 2 bytes, so 51 bytes
// give 25 packets and 150 frames.
const HeaderCase kHeaderCases[] = {
    {"standard_format1", Std(1000, 1000), Header::Standard, Codec::U8, 1, 1000, 1000, 1000, Code("raw "),
     1000, 8},
    {"standard_format2", Std(777, 777, 2), Header::Standard, Codec::U8, 1, 777, 777, 777, Code("raw "), 777,
     8},
    // Commands ahead of the sampled sound, a sound command, and a buffer
    // command without the data-offset bit (a memory pointer) to pass over.
    {"after_other_commands", WithCommands(Std(300, 300), {{0, 0, 0}, {43, 200, 0}, {81, 0, 4}}, 0x8050),
     Header::Standard, Codec::U8, 1, 300, 300, 300, Code("raw "), 300, 8},
    {"extended_16bit_stereo", Ext(2, 16, 500, 2000), Header::Extended, Codec::S16BE, 2, 500, 500, 2000,
     Code("twos"), 500, 16},
    {"extended_8bit_mono", Ext(1, 8, 640, 640), Header::Extended, Codec::U8, 1, 640, 640, 640, Code("raw "),
     640, 8},
    {"mace3_by_id", Cmp(1, "", 3, 8, 100, 200), Header::Compressed, Codec::MACE3, 1, 600, 600, 200,
     Code("MAC3"), 100, 8},
    {"mace3_by_format", Cmp(2, "MAC3", -1, 8, 50, 200), Header::Compressed, Codec::MACE3, 2, 300, 300, 200,
     Code("MAC3"), 50, 8},
    {"mace6_by_id", Cmp(1, "", 4, 8, 90, 90), Header::Compressed, Codec::MACE6, 1, 540, 540, 90, Code("MAC6"),
     90, 8},
    {"mace6_by_format", Cmp(1, "MAC6", -1, 8, 90, 90), Header::Compressed, Codec::MACE6, 1, 540, 540, 90,
     Code("MAC6"), 90, 8},
    {"ima4_stereo", Cmp(2, "ima4", -1, 2, 10, 680), Header::Compressed, Codec::IMA4, 2, 640, 640, 680,
     Code("ima4"), 10, 16},
    {"ulaw", Cmp(1, "ulaw", -1, 8, 400, 401), Header::Compressed, Codec::ULAW, 1, 400, 400, 400, Code("ulaw"),
     400, 16},
    {"alaw_stereo", Cmp(2, "alaw", -1, 8, 200, 400), Header::Compressed, Codec::ALAW, 2, 200, 200, 400,
     Code("alaw"), 200, 16},
    {"twos_16", Cmp(1, "twos", -1, 16, 100, 200), Header::Compressed, Codec::S16BE, 1, 100, 100, 200,
     Code("twos"), 100, 16},
    {"twos_8", Cmp(1, "twos", -1, 8, 100, 100), Header::Compressed, Codec::S8, 1, 100, 100, 100, Code("twos"),
     100, 8},
    {"sowt_16", Cmp(2, "sowt", -1, 16, 100, 400), Header::Compressed, Codec::S16LE, 2, 100, 100, 400,
     Code("sowt"), 100, 16},
    {"raw", Cmp(1, "raw ", -1, 8, 100, 100), Header::Compressed, Codec::U8, 1, 100, 100, 100, Code("raw "),
     100, 8},
    {"none_16", Cmp(1, "NONE", 0, 16, 100, 200), Header::Compressed, Codec::S16BE, 1, 100, 100, 200,
     Code("twos"), 100, 16},
    // Headers that claim more than is there: clamped to the whole frames
    // (or packets) present; trailing bytes beyond the claim are left out.
    {"standard_clamped", Std(1000, 600), Header::Standard, Codec::U8, 1, 600, 1000, 600, Code("raw "), 600,
     8},
    {"extended_clamped_to_whole_frames", Ext(2, 16, 500, 1001), Header::Extended, Codec::S16BE, 2, 250, 500,
     1000, Code("twos"), 250, 16},
    {"ima4_clamped_to_whole_packets", Cmp(2, "ima4", -1, 16, 10, 5 * 68 + 40), Header::Compressed,
     Codec::IMA4, 2, 320, 640, 340, Code("ima4"), 5, 16},
    {"mace3_clamped", Cmp(1, "", 3, 8, 100, 51), Header::Compressed, Codec::MACE3, 1, 150, 600, 50,
     Code("MAC3"), 25, 8},
};

class HeaderKinds : public testing::TestWithParam<HeaderCase> {};

// The 80-bit extended float of an AIFF-C COMM chunk as a double.
double Extended(const Bytes& b, std::size_t at) {
  // 16383 is the exponent bias; 63 more comes off because the mantissa is read as a 64-bit integer
  // whose top bit stands for 1. For 11127.27 Hz the stored exponent is 16396, which gives -50
  // here. The sign bit is not masked off, so this holds for positive values only.
  int exponent = Peek16(b, at) - 16383 - 63;
  std::uint64_t mantissa = (std::uint64_t{Peek32(b, at + 2)} << 32) | Peek32(b, at + 6);
  // A 16.16 rate has at most 32 significant bits, so the conversion to double loses nothing and
  // the caller may compare for equality.
  return std::ldexp(static_cast<double>(mantissa), exponent);
}

// Each row is read from a bare fork and the result is then wrapped, so the AIFF-C checks depend on
// the fields checked before them.
TEST_P(HeaderKinds, DescribesTheSoundAndWrapsItAsAifc) {
  const HeaderCase& c = GetParam();
  auto sound = macsound::ReadMacSoundFile(OneSoundFork(c.recipe));
  // Must be an ASSERT: the lines below dereference the result, which holds no sound on failure.
  ASSERT_TRUE(sound) << sound.error();
  EXPECT_EQ(sound->header, c.header);
  EXPECT_EQ(sound->codec, c.codec);
  EXPECT_EQ(sound->sndFormat, c.recipe.format);
  EXPECT_EQ(sound->channels, c.channels);
  EXPECT_EQ(sound->frames, c.frames);
  EXPECT_EQ(sound->declaredFrames, c.declaredFrames);
  EXPECT_EQ(sound->rateFixed, c.recipe.rateFixed);
  // Dividing by a power of two is exact in a double, so no tolerance is needed.
  EXPECT_EQ(sound->sampleRate, c.recipe.rateFixed / 65536.0);
  EXPECT_EQ(sound->name, "Sound");
  EXPECT_EQ(sound->id, 128);
  // Comparing whole buffers checks the length too, so a clamped row fails if even one byte beyond
  // the last whole frame is kept.
  Bytes expected = Pattern(c.dataBytes);
  EXPECT_EQ(sound->data, expected);

  Bytes aifc = macsound::WrapAsAifc(*sound);
  // 72 is the fixed part: 12 bytes of FORM header, 12 of FVER, 32 of COMM and 16 of SSND ahead of
  // the samples. An odd data length gets a pad byte: 777 bytes make 72 + 777 + 1 = 850. The size
  // is asserted first because the reads below use fixed offsets.
  ASSERT_EQ(aifc.size(), 72 + c.dataBytes + (c.dataBytes & 1));
  EXPECT_EQ(Peek32(aifc, 0), Code("FORM"));
  // The FORM size leaves out its own 8-byte header but counts the pad byte.
  EXPECT_EQ(Peek32(aifc, 4), aifc.size() - 8);
  EXPECT_EQ(Peek32(aifc, 8), Code("AIFC"));
  EXPECT_EQ(Peek32(aifc, 12), Code("FVER"));
  EXPECT_EQ(Peek32(aifc, 24), Code("COMM"));
  EXPECT_EQ(Peek16(aifc, 32), c.channels);
  // For MACE and IMA4 this field counts packets, so it is smaller than sound->frames: 10 against
  // 640 in "ima4_stereo".
  EXPECT_EQ(Peek32(aifc, 34), c.aifcFrames);
  EXPECT_EQ(static_cast<std::int16_t>(Peek16(aifc, 38)), c.aifcSampleSize);
  EXPECT_EQ(Extended(aifc, 40), sound->sampleRate);
  EXPECT_EQ(Peek32(aifc, 50), c.aifcCompression);
  EXPECT_EQ(Peek32(aifc, 56), Code("SSND"));
  // The extra 8 are the offset and block size fields ahead of the samples; unlike the FORM size,
  // this one leaves the pad byte out.
  EXPECT_EQ(Peek32(aifc, 60), 8 + c.dataBytes);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), aifc.begin() + 72));
}

// The row's name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, HeaderKinds, testing::ValuesIn(kHeaderCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- containers, told apart by content ----

struct ContainerCase {
  const char* name;
  // Takes the finished resource fork and returns the bytes of a whole file that carries it.
  std::function<Bytes(const Bytes& fork)> wrap;
};

// The rows with a Pattern argument put other content beside the fork, so its place must be worked
// out. MacBinary pads to blocks of 128: 200 bytes fill up to 256, while 128 bytes need no padding.
const ContainerCase kContainers[] = {
    {"bare", [](const Bytes& f) { return f; }},
    {"apple_double_v2", [](const Bytes& f) { return WrapApple(f, Apple::DoubleV2); }},
    {"apple_double_v1", [](const Bytes& f) { return WrapApple(f, Apple::DoubleV1); }},
    {"apple_double_little_endian", [](const Bytes& f) { return WrapApple(f, Apple::DoubleV2LittleEndian); }},
    {"apple_single", [](const Bytes& f) { return WrapApple(f, Apple::SingleV2); }},
    {"macbinary_1_no_crc", [](const Bytes& f) { return WrapMacBinary(f, MacBinary::I, Pattern(200)); }},
    {"macbinary_2", [](const Bytes& f) { return WrapMacBinary(f, MacBinary::II); }},
    {"macbinary_3", [](const Bytes& f) { return WrapMacBinary(f, MacBinary::III, Pattern(128)); }},
    {"binhex", [](const Bytes& f) { return WrapBinHex(f, Pattern(50)); }},
    {"binhex_no_data_fork", [](const Bytes& f) { return WrapBinHex(f); }},
};

class Containers : public testing::TestWithParam<ContainerCase> {};

// The fork must come back byte for byte from each container, and then the same file must read as a
// sound from start to end.
TEST_P(Containers, YieldTheResourceForkAndItsSound) {
  // Runs of equal bytes and 0x90 bytes exercise BinHex's run-length coding.
  SndRecipe recipe = Std(600, 600);
  Bytes fork = OneSoundFork(recipe);
  // Position of the first sample in the fork: 256 bytes before the data area, 4 for the resource's
  // length, the header's offset in the resource, and the 22 bytes of a standard header. With the
  // header at 20 that is 302.
  std::size_t samples = SndHeaderOffset(recipe) + 22 + 256 + 4;
  // Overwrites 300 of the 600 samples, leaving the rest patterned. 0x90 is BinHex's own run
  // marker, so a literal one has to be escaped and restored.
  std::fill(fork.begin() + static_cast<std::ptrdiff_t>(samples),
            fork.begin() + static_cast<std::ptrdiff_t>(samples + 300), 0x90);
  Bytes file = GetParam().wrap(fork);

  auto extracted = macsound::ExtractResourceFork(file);
  ASSERT_TRUE(extracted) << extracted.error();
  EXPECT_EQ(*extracted, fork);
  EXPECT_TRUE(macsound::LooksLikeMacSoundFile(file));
  auto sound = macsound::ReadMacSoundFile(file);
  ASSERT_TRUE(sound) << sound.error();
  EXPECT_EQ(sound->frames, 600);
  EXPECT_EQ(sound->data[0], 0x90);
}

INSTANTIATE_TEST_SUITE_P(All, Containers, testing::ValuesIn(kContainers),
                         [](const auto& row) { return std::string(row.param.name); });

// For text without zero bytes: a string_view made from a literal ends at the first one, which is
// why Literal exists.
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The bytes of a literal, embedded zero bytes included.
template <std::size_t N>
Bytes Literal(const char (&s)[N]) {
  // N counts the terminating zero that the compiler adds, so N - 1 keeps just the written bytes.
  return Bytes(s, s + N - 1);
}

TEST(MacSoundFiles, OrdinaryFilesAreNotClaimed) {
  Bytes wave = Literal("RIFF\x24\x08\0\0WAVEfmt ");
  wave.resize(2000, 0);
  // Split in two because a hex escape takes as many hex digits as follow: "\xD0" joined to "AIFF"
  // would swallow the A.
  Bytes aiff = Literal(
      "FORM\0\0\x07\xD0"
      "AIFFCOMM");
  aiff.resize(2000, 0);
  Bytes mp3 = Literal("ID3\x03\0\0\0\0\0\x10");
  mp3.resize(2000, 0xFF);
  Bytes au = Literal(".snd\0\0\0\x18\0\0\x03\xE8\0\0\0\x02\0\0\x56\x22\0\0\0\x01");
  au.resize(2000, 0x80);
  // A MacBinary file also begins with a zero byte, so zeros alone must not be enough to pass for
  // one.
  Bytes zeros(4096, 0);
  // A well-formed fork whose only resource is a string: having a resource fork is not enough, it
  // must hold an 'snd '.
  Bytes noSound = MakeResourceFork({{Code("STR "), 128, "", 0, Text("\x05hello")}});
  const std::pair<const char*, Bytes> files[] = {{"wave", wave},
                                                 {"aiff", aiff},
                                                 {"mp3", mp3},
                                                 {"au", au},
                                                 {"zeros", zeros},
                                                 {"empty", {}},
                                                 {"text", Text("just some text about BinHex 4.0\n")},
                                                 {"fork_without_snd", noSound}};
  // The quick check and the full reader must agree in turning down each file, the empty one
  // included.
  for (const auto& [name, file] : files) {
    EXPECT_FALSE(macsound::LooksLikeMacSoundFile(file)) << name;
    EXPECT_FALSE(macsound::ReadMacSoundFile(file)) << name;
  }
}

TEST(MacSoundFiles, TakeTheFirstSoundInMapOrder) {
  Bytes beep;  // format 1, square-wave synthesizer, commands only
  // In 16-bit words: format 1, one synthesizer with its number and a two-word option, then a count
  // of 2 and two commands of four words each. Neither command has the data-offset bit, so nothing
  // points to a sound header.
  for (std::uint16_t v : {1, 1, 1, 0, 0, 2, 44, 0, 0, 0, 43, 0, 0, 200}) Put16(beep, v);
  Bytes sampled = MakeSnd(Std(100, 100));
  Bytes other = MakeSnd(Std(50, 50));

  // Map order, not id order.
  auto sound = macsound::ReadMacSoundFile(MakeResourceFork({{Code("STR "), 1, "", 0, Text("\x02hi")},
                                                         {Code("snd "), 9000, "Later id", 0, sampled},
                                                         {Code("snd "), 128, "", 0, other}}));
  ASSERT_TRUE(sound) << sound.error();
  // 9000 comes before 128 in the map, so picking the lowest id would fail here; the string
  // resource ahead of both is passed over.
  EXPECT_EQ(sound->id, 9000);
  EXPECT_EQ(sound->name, "Later id");
  EXPECT_EQ(sound->frames, 100);

  // The first one decides, even when a later one would do.
  auto first = macsound::ReadMacSoundFile(
      MakeResourceFork({{Code("snd "), 1, "Simple Beep", 0, beep}, {Code("snd "), 2, "", 0, sampled}}));
  // The second resource is a good sampled sound, so success here would mean the reader had gone on
  // past the first.
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(),
            "'snd ' resource 1 \"Simple Beep\": the 'snd ' resource holds no sampled sound (only synthesizer "
            "commands)");
}

// ---- files that lie ----

struct BadCase {
  const char* name;
  // A function rather than ready bytes, so a file is built only when its own case runs.
  std::function<Bytes()> make;
  const char* reason;  // a part of the message
};

Bytes StdFork() { return OneSoundFork(Std(100, 100)); }

// The offsets are taken from the intact fork before damage runs, so they stay right even when the
// damage hits the fields they are derived from.
Bytes Damaged(std::function<void(Bytes& fork, const ForkOffsets& at)> damage) {
  Bytes fork = StdFork();
  damage(fork, OffsetsOf(fork));
  return fork;
}

// Damages the resource before it is put into a fork, so the map and the lengths around it stay
// right and only the sound parser can object. With the default recipe the synthesizer count is at
// 2, the command count at 10, the header's offset at 16 and the header itself at 20.
Bytes SndFork(std::function<void(Bytes& snd)> damage, SndRecipe recipe = Std(100, 100)) {
  Bytes snd = MakeSnd(recipe);
  damage(snd);
  return MakeResourceFork({{Code("snd "), 128, "", 0, snd}});
}

// Several damaged forks are put in an AppleDouble file: the container says that a fork is there,
// so the fault within it is reported. A bare fork with its map out of range gives only "no
// resource fork found", as the first row shows.
const BadCase kBadCases[] = {
    {"map_outside_fork",
     [] { return Damaged([](Bytes& f, const ForkOffsets&) { Poke32(f, 4, 0x7FFFFFF0); }); },
     "no resource fork found"},
    {"data_area_outside_fork",
     [] {
       // Offset 8 of the fork holds the length of the data area; 65536 is far more than this small
       // fork has.
       return WrapApple(Damaged([](Bytes& f, const ForkOffsets&) { Poke32(f, 8, 0x10000); }),
                        Apple::DoubleV2);
     },
     "data area lies outside"},
    {"type_count_lies",
     [] {
       // The map stores the number of types less one, so 40 is reported as 41.
       return WrapApple(Damaged([](Bytes& f, const ForkOffsets& at) { Poke16(f, at.typeList, 40); }),
                        Apple::DoubleV2);
     },
     "claims 41 types but has room for 3"},
    {"type_list_outside_map",
     [] {
       // The word at map + 24 is the type list's offset from the start of the map.
       return WrapApple(Damaged([](Bytes& f, const ForkOffsets& at) { Poke16(f, at.map + 24, 0x4000); }),
                        Apple::DoubleV2);
     },
     "type list lies outside the map"},
    {"reference_count_lies",
     [] {
       // This count follows the 4-byte type code and is also stored less one: 99 means 100
       // resources.
       return WrapApple(Damaged([](Bytes& f, const ForkOffsets& at) { Poke16(f, at.firstType + 4, 99); }),
                        Apple::DoubleV2);
     },
     "list of 100 'snd ' resources lies outside the map"},
    {"resource_data_outside",
     [] {
       // The data offset is a 3-byte field at byte 5 of the reference; writing bytes 6 and 7 sets
       // its low half to 16384. The map itself stays readable, so the fork can be passed bare.
       return Damaged([](Bytes& f, const ForkOffsets& at) { Poke16(f, at.firstReference + 6, 0x4000); });
     },
     "data of 'snd ' resource 128 lies outside"},
    {"resource_length_lies",
     [] { return Damaged([](Bytes& f, const ForkOffsets&) { Poke32(f, 256, 5000); }); },
     "data of 'snd ' resource 128 lies outside"},
    {"compressed_resource",
     [] { return Damaged([](Bytes& f, const ForkOffsets& at) { f[at.firstReference + 4] = 0x21; }); },
     "'snd ' resource 128 \"Sound\" is a compressed resource"},
    {"unknown_snd_format", [] { return SndFork([](Bytes& s) { Poke16(s, 0, 3); }); },
     "unknown 'snd ' resource format 3"},
    {"synthesizer_count_lies", [] { return SndFork([](Bytes& s) { Poke16(s, 2, 9000); }); },
     "claims 9000 synthesizers"},
    {"command_count_lies", [] { return SndFork([](Bytes& s) { Poke16(s, 10, 9000); }); },
     "claims 9000 commands"},
    {"header_outside_resource", [] { return SndFork([](Bytes& s) { Poke32(s, 16, 0x10000); }); },
     "sound header at offset 65536 lies outside"},
    {"unknown_encoding", [] { return SndFork([](Bytes& s) { s[20 + 20] = 0x42; }); },
     "unknown sound header encoding 0x42"},
    {"rate_zero", [] { return SndFork([](Bytes& s) { Poke32(s, 20 + 8, 0); }); }, "sample rate of 0"},
    {"no_frames", [] { return SndFork([](Bytes& s) { Poke32(s, 20 + 4, 0); }); },
     "holds no sample frames (its header declares 0"},
    {"channels_zero", [] { return SndFork([](Bytes& s) { Poke32(s, 20 + 4, 0); }, Ext(2, 16, 10, 40)); },
     "claims 0 channels"},
    {"channels_absurd",
     [] { return SndFork([](Bytes& s) { Poke32(s, 20 + 4, 300); }, Cmp(1, "ulaw", -1, 8, 10, 10)); },
     "claims 300 channels"},
    {"extended_header_cut", [] { return SndFork([](Bytes& s) { s.resize(20 + 40); }, Ext(1, 16, 10, 20)); },
     "extended sound header runs past"},
    {"extended_24bit", [] { return SndFork([](Bytes&) {}, Ext(1, 24, 10, 30)); },
     "24-bit samples are not supported"},
    {"unknown_compression", [] { return SndFork([](Bytes&) {}, Cmp(1, "fl32", -1, 32, 10, 40)); },
     "compression 'fl32' is not supported"},
    {"unknown_compression_id", [] { return SndFork([](Bytes&) {}, Cmp(1, "", -2, 8, 10, 40)); },
     "compression id -2 is not supported"},
    {"apple_double_empty_fork", [] { return WrapApple(StdFork(), Apple::DoubleV2, true); },
     "AppleDouble file: no resource fork"},
    {"apple_double_entry_past_end",
     [] {
       Bytes b = WrapApple(StdFork(), Apple::DoubleV2);
       // One missing byte is enough, since the resource fork's entry reaches to the very end of
       // the file.
       b.resize(b.size() - 1);
       return b;
     },
     "resource fork entry runs past the end"},
    {"apple_double_entry_count_lies",
     [] {
       Bytes b = WrapApple(StdFork(), Apple::DoubleV2);
       // The entry count follows 4 bytes of magic, 4 of version and 16 of filler; 5000 entries of
       // 12 bytes would need 60000 bytes.
       Poke16(b, 24, 5000);
       return b;
     },
     "claims more entries than the file has room for"},
    {"apple_single_without_fork",
     [] {
       Bytes b = WrapApple(StdFork(), Apple::SingleV2);
       // Entries start at 26 and take 12 bytes each, so 38 is the id of the second one. Changing
       // it leaves no entry with the resource fork's id, 2.
       Poke32(b, 38, 7);
       return b;
     },
     "AppleSingle file: no resource fork"},
    {"macbinary_without_fork",
     [] {
       Bytes b = WrapMacBinary(StdFork(), MacBinary::II);
       // The big-endian length of the resource fork is at offset 87 of a MacBinary header.
       Poke32(b, 87, 0);
       return b;
     },
     "MacBinary file: no resource fork"},
    {"macbinary_fork_past_end",
     [] {
       Bytes b = WrapMacBinary(StdFork(), MacBinary::I);
       Poke32(b, 87, 100000);
       return b;
     },
     "MacBinary file: its fork lengths run past the end"},
    {"binhex_bad_crc",
     [] {
       Bytes b = WrapBinHex(StdFork());
       // Both letters are in BinHex's alphabet and the choice always changes the character, so the
       // text still decodes and the CRC must catch it.
       b[b.size() - 40] = b[b.size() - 40] == 'a' ? 'b' : 'a';
       return b;
     },
     "BinHex file: the CRC of its resource fork does not match"},
    {"binhex_cut",
     [] {
       Bytes b = WrapBinHex(StdFork());
       b.resize(b.size() / 2);
       return b;
     },
     "BinHex file: the data ends before its resource fork"},
    {"binhex_bad_character",
     [] {
       Bytes b = WrapBinHex(StdFork());
       // BinHex's alphabet leaves out the small letter o.
       b[b.size() / 2] = 'o';
       return b;
     },
     "outside its alphabet"},
};

class BadInput : public testing::TestWithParam<BadCase> {};

TEST_P(BadInput, IsRefusedWithItsReason) {
  auto sound = macsound::ReadMacSoundFile(GetParam().make());
  ASSERT_FALSE(sound);
  // Only a part of the message is compared; the full text is printed when that part is not found.
  EXPECT_NE(sound.error().find(GetParam().reason), std::string::npos) << sound.error();
}

INSTANTIATE_TEST_SUITE_P(All, BadInput, testing::ValuesIn(kBadCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- real files of other projects ----

Bytes ReadFile(const std::filesystem::path& path) {
  // A file that cannot be opened yields empty bytes rather than an error, so callers have to check
  // for that.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct SampleCase {
  const char* file;
  std::int16_t id;
  const char* name;
  Codec codec;
  int channels;
  // Kept as the raw 16.16 value so that near rates stay distinct: 0x56EE8B9F and 0x56EE8BA3 differ
  // by only 4 / 65536 Hz. 0xAC440000 is 44100 Hz.
  std::uint32_t rateFixed;
  // Sample frames after decoding, not packets: the MACE6 row's 13818 is 2303 packets of 6.
  std::int64_t frames;
};

// The first 'snd ' resource of each file in map order, as measured with an
// independent reader (and FFmpeg's decoders) on the same files.
TEST(MacSoundSamples, EveryFileReads) {
  REQUIRE_SHARED_SAMPLES("mac");
  const std::filesystem::path dir = testsupport::SharedSamples("mac");
  const SampleCase cases[] = {
      {"Bugdom2_Lose.song.rsrc", 10000, "game over mixed.aif copy", Codec::IMA4, 2, 0xAC440000, 1'122'048},
      {"Bugdom_Main.sounds.rsrc", 10000, "Select", Codec::U8, 1, 0x56F10000, 2645},
      {"Nanosaur_Main.sounds.rsrc", 10002, "Select", Codec::U8, 1, 0x56F10000, 2645},
      {"MightyMike_Weapon.sounds.rsrc", 10012, "Rubber Gun", Codec::U8, 1, 0x56EE8B9F, 5408},
      {"GliderPRO_Nemos_Market.hqx", 3004, "Cat Meow", Codec::MACE6, 1, 0x56EE8BA3, 13818},
  };
  for (const SampleCase& c : cases) {
    Bytes file = ReadFile(dir / c.file);
    // Tells a missing or empty sample apart from one the reader refuses. An ASSERT ends the whole
    // test, so the files after it are not tried.
    ASSERT_FALSE(file.empty()) << c.file;
    EXPECT_TRUE(macsound::LooksLikeMacSoundFile(file)) << c.file;
    auto sound = macsound::ReadMacSoundFile(file);
    ASSERT_TRUE(sound) << c.file << ": " << sound.error();
    EXPECT_EQ(sound->id, c.id) << c.file;
    EXPECT_EQ(sound->name, c.name) << c.file;
    EXPECT_EQ(sound->codec, c.codec) << c.file;
    EXPECT_EQ(sound->channels, c.channels) << c.file;
    EXPECT_EQ(sound->rateFixed, c.rateFixed) << c.file;
    EXPECT_EQ(sound->frames, c.frames) << c.file;
    // In these files the header's claim matches the data present, so clamping must not shorten any
    // of them.
    EXPECT_EQ(sound->declaredFrames, c.frames) << c.file;
  }
}

}  // namespace
