/*
 * Builds sound databases in memory and checks what the reader makes of them: the joined WAVE bytes
 * and the name, or the exact text of a refusal. The helpers feed one another: Riff and WaveBytes
 * make the sound, Part cuts it into slices, NameRecord makes the name's data, and Image packs
 * these into a resource database through palmdb. The first two tests hand that image straight to
 * the reader. The last one goes through the disk instead, writing with WriteSoundPrc and reading
 * the file back.
 */
#include "sounddb/sound_database.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palmdb/palm_database.h"
#include "sounddb/sound_prc.h"
#include "support/test_files.h"

namespace {

// Writes the low byte first, as RIFF wants it: 0x00010001 becomes 01 00 01 00.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// A RIFF file of form WAVE holding these chunks (id and bytes), each padded
// to an even size; riffSize, when given, is written in place of the true one.
std::vector<std::uint8_t> Riff(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& chunks,
                               std::optional<std::uint32_t> riffSize = std::nullopt) {
  std::vector<std::uint8_t> body = {'W', 'A', 'V', 'E'};
  for (const auto& [id, bytes] : chunks) {
    body.insert(body.end(), id.begin(), id.end());
    // The recorded size leaves out the pad byte added below, while the RIFF size counts it, being
    // taken from the whole body.
    Put32(body, static_cast<std::uint32_t>(bytes.size()));
    body.insert(body.end(), bytes.begin(), bytes.end());
    if (bytes.size() % 2 != 0) body.push_back(0);
  }
  std::vector<std::uint8_t> v = {'R', 'I', 'F', 'F'};
  // The size covers the WAVE tag and the chunks but not the eight bytes of the RIFF tag and the
  // size itself, so a file of 300 bytes says 292.
  Put32(v, riffSize.value_or(static_cast<std::uint32_t>(body.size())));
  v.insert(v.end(), body.begin(), body.end());
  return v;
}

// A WAVE file of n bytes (n at least 44): 16-bit mono 11025 Hz, its samples a pattern.
std::vector<std::uint8_t> WaveBytes(std::size_t n) {
  std::vector<std::uint8_t> format;
  // The first and last words each pack two 16-bit fields: format 1 (PCM) with 1 channel, and 2
  // bytes a frame with 16 bits a sample. Between them stand the sample rate and the bytes a
  // second, 11025 * 2 = 22050.
  for (std::uint32_t x : {0x00010001u, 11025u, 22050u, 0x00100002u}) Put32(format, x);
  // The 44 bytes are 12 of RIFF header, 8 + 16 of format chunk and 8 of data chunk header. A
  // smaller n would wrap the unsigned subtraction to a huge size, and an odd n gives a file one
  // byte longer, for the padding.
  std::vector<std::uint8_t> samples(n - 44);
  // The i / 251 term keeps the pattern from repeating every 256 bytes. Samples one slice of 63940
  // bytes apart differ by 90 or 91 modulo 256, so two neighbouring slices joined the wrong way
  // round cannot compare equal.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return Riff({{"fmt ", format}, {"data", samples}});
}

using Resource = std::pair<std::string, std::vector<std::uint8_t>>;

// The file image of a resource database holding resources in this order.
std::vector<std::uint8_t> Image(const std::vector<Resource>& resources, const char* type = "SNDS",
                                const char* creator = "Qvw8") {
  palmdb::PalmDatabase db("built", palmdb::PalmDatabaseKind::Resource);
  EXPECT_TRUE(db.OpenImage({}));
  db.SetName("Built");
  db.SetType(type);
  db.SetCreator(creator);
  std::vector<palmdb::PalmChunk> table;
  for (const auto& [code, data] : resources) {
    palmdb::PalmChunk chunk;
    chunk.data = data;
    // Every resource gets id 1, so slices are told apart by their type alone.
    chunk.resourceEntry.type = palmdb::FourCharToCode(code).value_or(0);
    chunk.resourceEntry.id = 1;
    table.push_back(std::move(chunk));
  }
  EXPECT_TRUE(db.SetChunkTable(std::move(table)));
  return db.BuildImage().value_or(std::vector<std::uint8_t>{});
}

std::vector<std::uint8_t> Part(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t n) {
  // The caller must keep from + n within v, since the iterators are not checked.
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

std::vector<std::uint8_t> NameRecord(std::string_view name) {
  std::vector<std::uint8_t> v(name.begin(), name.end());
  // The 20 zero bytes bring the record to the length the writer's test expects, 25 bytes for
  // "Hello". The reader has to end the name at the first zero.
  v.resize(name.size() + 20, 0);
  return v;
}

}  // namespace

TEST(ReadSoundDatabase, JoinsTheSlicesInOrderAndReadsTheName) {
  const auto wave = WaveBytes(2 * sounddb::kSliceBytes + 10);
  const auto w0 = Part(wave, 0, sounddb::kSliceBytes);
  const auto w1 = Part(wave, sounddb::kSliceBytes, sounddb::kSliceBytes);
  const auto w2 = Part(wave, 2 * sounddb::kSliceBytes, 10);

  // Resources of other types are passed over; the name may stand anywhere.
  const auto read = sounddb::ReadSoundDatabaseImage(
      Image({{"wavn", NameRecord("Door Bell")}, {"w000", w0}, {"tAIN", {1, 2}}, {"w001", w1}, {"w002", w2}}));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->wave, wave);
  EXPECT_EQ(read->name, "Door Bell");

  // Without a name the sound still reads; the name is empty.
  const auto unnamed = sounddb::ReadSoundDatabaseImage(Image({{"w000", w0}, {"w001", w1}, {"w002", w2}}));
  ASSERT_TRUE(unnamed.has_value()) << unnamed.error();
  EXPECT_EQ(unnamed->wave, wave);
  EXPECT_EQ(unnamed->name, "");
}

TEST(ReadSoundDatabase, RefusesDamagedDatabasesWithAReason) {
  const auto wave = WaveBytes(300);
  const auto a = Part(wave, 0, 100);
  const auto b = Part(wave, 100, 100);
  const auto name = NameRecord("x");
  // All 1001 entries carry the same type, so the expected reason also fixes that the count is
  // judged before duplicates are.
  std::vector<Resource> tooMany(sounddb::kMaxSlices + 1, Resource{"w000", {}});

  auto recordDb = Image({{"w000", wave}});
  // The attributes are a big-endian 16-bit field at offset 32, so the resource flag sits in byte
  // 33. Clearing it leaves the type and creator right and only the kind wrong.
  recordDb[33] &= static_cast<std::uint8_t>(~palmdb::dmHdrAttrResDB);
  auto cutShort = Image({{"w000", a}, {"w001", b}});
  cutShort.resize(cutShort.size() - 150);  // the last slice's offset now lies past the end

  // The cases with a false RIFF size share a body of 38 bytes: 4 of tag, 8 + 16 of format, 8 + 2
  // of data. A size of 39 runs past it, 3 is less than the tag, 36 ends right after the data
  // chunk's header, and 32 ends 4 bytes into that header. Offset 20 of wave is where its 16 format
  // bytes begin.
  const struct {
    const char* what;
    std::vector<std::uint8_t> image;
    std::string reason;
  } cases[] = {
      {"too short", {1, 2, 3}, "too short for a Palm database"},
      {"another type", Image({{"w000", wave}}, "DATA"),
       "not a Palm sound database (a resource database of type SNDS, creator Qvw8)"},
      {"another creator", Image({{"w000", wave}}, "SNDS", "abcd"),
       "not a Palm sound database (a resource database of type SNDS, creator Qvw8)"},
      {"a record database", recordDb, "not a Palm sound database (a resource database of type SNDS, creator Qvw8)"},
      {"no slices", Image({{"wavn", name}}), "holds no sound (no slice w000)"},
      {"a gap", Image({{"w000", a}, {"w002", b}, {"wavn", name}}), "slice w001 is missing"},
      {"no first slice", Image({{"w001", a}, {"w002", b}}), "slice w000 is missing"},
      {"out of order", Image({{"w001", b}, {"w000", a}}), "slices are out of order: w001 stands before w000 in the file"},
      {"twice", Image({{"w000", a}, {"w000", b}}), "slice w000 appears twice"},
      {"a slice too long", Image({{"w000", WaveBytes(sounddb::kSliceBytes + 2)}}),
       "slice w000 holds 63942 bytes, more than 63940"},
      {"too many slices", Image(tooMany), "more than 1000 sound slices"},
      {"empty", Image({{"w000", {}}, {"wavn", name}}), "the stored sound is empty"},
      {"not a WAVE", Image({{"w000", b}}), "the slices joined are not a RIFF WAVE file"},
      {"a WAVE too short for its tags", Image({{"w000", Part(wave, 0, 11)}}),
       "the slices joined are not a RIFF WAVE file"},
      {"the tags alone", Image({{"w000", Riff({})}}), "the slices joined are not a WAVE file: it has no 'fmt ' chunk"},
      {"no data chunk", Image({{"w000", Riff({{"fmt ", Part(wave, 20, 16)}})}}),
       "the slices joined are not a WAVE file: it has no 'data' chunk"},
      {"a format too short", Image({{"w000", Riff({{"fmt ", Part(wave, 20, 14)}, {"data", {1, 2}}})}}),
       "the slices joined are not a WAVE file: its 'fmt ' chunk holds 14 bytes, fewer than 16"},
      {"a RIFF size past the end", Image({{"w000", Riff({{"fmt ", Part(wave, 20, 16)}, {"data", {1, 2}}}, 39)}}),
       "the slices joined are not a whole WAVE file: its RIFF size, 39 bytes, runs past the 38 bytes stored"},
      {"a RIFF size too small", Image({{"w000", Riff({{"fmt ", Part(wave, 20, 16)}, {"data", {1, 2}}}, 3)}}),
       "the slices joined are not a whole WAVE file: its RIFF size, 3 bytes, leaves no room for the WAVE tag"},
      {"a chunk past the RIFF size", Image({{"w000", Riff({{"fmt ", Part(wave, 20, 16)}, {"data", {1, 2}}}, 36)}}),
       "the slices joined are not a whole WAVE file: its 'data' chunk of 2 bytes runs past the RIFF size"},
      {"a chunk header cut", Image({{"w000", Riff({{"fmt ", Part(wave, 20, 16)}, {"data", {1, 2}}}, 32)}}),
       "the slices joined are not a whole WAVE file: a chunk is cut short"},
      // A last slice lost: the data chunk says more than the slices hold.
      {"the last slice missing", Image({{"w000", a}}),
       "the slices joined are not a whole WAVE file: its RIFF size, 292 bytes, runs past the 92 bytes stored"},
  };
  for (const auto& c : cases) {
    const auto read = sounddb::ReadSoundDatabaseImage(c.image);
    // Fatal, because error() may only be asked of a result that holds no value.
    ASSERT_FALSE(read.has_value()) << c.what;
    EXPECT_EQ(read.error(), c.reason) << c.what;
  }
  const auto cut = sounddb::ReadSoundDatabaseImage(cutShort);
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(cut.error().starts_with("cannot be read: ")) << cut.error();
}

TEST(ReadSoundDatabase, GivesBackWhatWriteSoundPrcStored) {
  testsupport::ScratchDir dir;
  // A WAVE without samples, exactly one full slice, and three full slices with a fourth of 18
  // bytes. The path stays the same, so the later writes replace an existing file.
  for (const std::size_t length : {std::size_t{44}, sounddb::kSliceBytes, 3 * sounddb::kSliceBytes + 18}) {
    const auto wave = WaveBytes(length);
    // Both halves of Windows-1252: the byte 0x80 (the euro sign) and a Latin-1 letter.
    const std::string path = dir / "Caf\xC3\xA9 \xE2\x82\xAC Bell.prc";
    const auto written = sounddb::WriteSoundPrc(path, wave);
    ASSERT_TRUE(written) << written.error();
    const auto read = sounddb::ReadSoundDatabase(path);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->wave, wave) << length;
    // Stored in the handheld's character set, read back as UTF-8.
    EXPECT_EQ(read->name, "Caf\xC3\xA9 \xE2\x82\xAC Bell");
    std::vector<std::uint8_t> header = testsupport::ReadFile(path);
    // The first kHeaderBytes of the file must be enough to recognise it, and one byte fewer must
    // be refused.
    header.resize(sounddb::kHeaderBytes);
    EXPECT_TRUE(sounddb::LooksLikeSoundDatabase(header));
    header.pop_back();
    EXPECT_FALSE(sounddb::LooksLikeSoundDatabase(header));
  }
  EXPECT_EQ(sounddb::ReadSoundDatabase(dir.path().string()).error(), "is not a regular file");
  EXPECT_EQ(sounddb::ReadSoundDatabase(dir / "none.prc").error(), "no such file");
}
