// Writes the seed inputs of the Mac sound and MIDI fuzz targets, built by the
// same writers as the tests' fixtures, and Mac sounds wrapped as AIFF-C for
// the media target: make_seeds macsound|midi|media FOLDER writes FOLDER/seed-*.
// Run by fuzz/make-corpus.sh; each file stays small so the fuzzer mutates it
// quickly.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "macsound/mac_aifc.h"
#include "macsound/mac_sound.h"
#include "support/mac_fixtures.h"
#include "support/midi_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

// The caller gives `declared` and `bytes` separately, and nothing here checks that they agree. For
// the block codecs `declared` counts units per channel: one 34-byte ima4 unit in each of 2
// channels makes 68 bytes, and 16 two-byte MACE3 units make 32.
macfixture::SndRecipe Recipe(std::uint8_t encoding, std::uint32_t channels, std::uint16_t bits,
                             std::uint32_t declared, std::size_t bytes, std::string_view compression = "",
                             std::int16_t compressionId = 0) {
  macfixture::SndRecipe s;
  s.encoding = encoding;
  s.channels = channels;
  s.sampleSize = bits;
  s.declared = declared;
  s.dataBytes = bytes;
  // Packs the characters with the first one highest, so "MAC6" ends as 0x4D414336. Empty text
  // leaves the recipe's default in place.
  for (char c : compression) s.compression = (s.compression << 8) | static_cast<std::uint8_t>(c);
  s.compressionId = compressionId;
  return s;
}

Bytes Fork(const macfixture::SndRecipe& recipe) {
  return macfixture::MakeResourceFork({{macfixture::Code("snd "), 128, "Beep", 0, macfixture::MakeSnd(recipe)}});
}

Seeds MacSoundSeeds() {
  using namespace macfixture;
  SndRecipe format2 = Recipe(0x00, 1, 8, 48, 48);
  format2.format = 2;
  SndRecipe commands = Recipe(0x00, 1, 8, 40, 40);
  // Other commands stand ahead of the one that leads to the sound, so a reader has to step over
  // them.
  commands.before = {{0, 0, 0}, {43, 200, 0}, {81, 0, 4}};
  commands.soundCommand = 0x8050;
  // Kept in a variable because the AppleDouble, AppleSingle, MacBinary and BinHex seeds wrap this
  // same fork, and so differ only in their container.
  const Bytes standard = Fork(Recipe(0x00, 1, 8, 64, 64));
  Seeds seeds = {
      {"standard", standard},
      {"standard-format2", Fork(format2)},
      {"after-commands", Fork(commands)},
      {"extended-16bit-stereo", Fork(Recipe(0xFF, 2, 16, 24, 96))},
      {"mace3", Fork(Recipe(0xFE, 1, 8, 16, 32, "", 3))},
      {"mace6", Fork(Recipe(0xFE, 1, 8, 16, 16, "MAC6", -1))},
      {"ima4-stereo", Fork(Recipe(0xFE, 2, 16, 1, 68, "ima4", -1))},
      {"ulaw", Fork(Recipe(0xFE, 1, 8, 40, 40, "ulaw", -1))},
      {"sowt-16bit", Fork(Recipe(0xFE, 2, 16, 10, 40, "sowt", -1))},
      {"none-16bit", Fork(Recipe(0xFE, 1, 16, 20, 40, "NONE", 0))},
      {"two-resources", MakeResourceFork({{Code("STR "), 1, "", 0, Pattern(8)},
                                          {Code("snd "), 200, "", 0, MakeSnd(Recipe(0x00, 1, 8, 20, 20))},
                                          {Code("snd "), 201, "Second", 0, MakeSnd(Recipe(0x00, 1, 8, 10, 10))}})},
      {"apple-double", WrapApple(standard, Apple::DoubleV2)},
      {"apple-single", WrapApple(standard, Apple::SingleV2)},
      {"macbinary2", WrapMacBinary(standard, MacBinary::II, Pattern(16))},
      {"binhex", WrapBinHex(standard, Pattern(16))},
  };
  // A bare 'snd ' resource reaches the sound header parser directly.
  seeds.push_back({"bare-snd", MakeSnd(Recipe(0xFF, 1, 16, 16, 32))});
  return seeds;
}

Seeds MidiSeeds() {
  using namespace testsupport::midi;
  Track notes;
  notes.Note(0, 240).Note(0, 240).End(480);
  Track tempo;
  // Puts a tempo of 0 between 400,000 and 750,000 microseconds per quarter note (150 and 80 beats
  // a minute), an edge value for turning ticks into time.
  tempo.Tempo(0, 400'000).Tempo(960, 0).Tempo(480, 750'000).End();
  Track runningStatus;
  // The status byte 0x90 is written once and the next three events reuse it. Each of those starts
  // with its delta time, 0x60 being 96 ticks, and a velocity of 0 ends the note. The events after
  // them carry their own status bytes.
  runningStatus.Raw({0x00, 0x90, 60, 100, 0x60, 64, 100, 0x60, 60, 0, 0x00, 64, 0})
      .Event(10, {0xF0, 0x03, 0x7E, 0x7F, 0xF7})
      .Event(0, {0xC0, 5})
      .Event(0, {0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'})
      .End(30);
  Track unfinished;
  // Stops after the key of a second note-on, with neither its velocity nor an end-of-track event.
  unfinished.Note(10, 100).Raw({0x40, 0x90, 60});
  // A division with its top bit set is SMPTE timing: 0xE728 holds -25 and 40, so 25 frames of 40
  // ticks make 1000 ticks a second.
  return {
      {"format0.mid", Smf(0, 480, {notes})},
      {"format1-tempo-map.mid", Smf(1, 480, {tempo, notes, runningStatus})},
      {"smpte-25.mid", Smf(0, 0xE728, {notes})},
      {"smpte-drop-frame.mid", Smf(1, 0xE350, {notes, unfinished})},
      {"declares-more-tracks.mid", Smf(1, 96, {notes}, 3)},
      {"rmid.rmi", Riff("RMID", {Chunk("data", Smf(0, 120, {runningStatus}))})},
      {"other-chunk.mid", Concat({Smf(1, 96, {}, 1), Chunk("XFIH", {1, 2, 3}), Chunk("MTrk", notes.bytes)})},
  };
}

// Mac sounds as the AIFF-C files the media layer decodes them from.
Seeds MediaSeeds() {
  Seeds seeds;
  const std::pair<const char*, macfixture::SndRecipe> sounds[] = {
      {"mace3.aifc", Recipe(0xFE, 1, 8, 40, 80, "", 3)},
      {"ima4-stereo.aifc", Recipe(0xFE, 2, 16, 4, 272, "ima4", -1)},
      {"ulaw.aifc", Recipe(0xFE, 1, 8, 400, 400, "ulaw", -1)},
  };
  for (const auto& [name, recipe] : sounds) {
    // Goes through the real reader, since the wrapper takes a parsed sound and not resource bytes.
    const auto sound = macsound::ReadSndResource(macfixture::MakeSnd(recipe));
    if (!sound) {
      std::fprintf(stderr, "make_seeds: %s: %s\n", name, sound.error().c_str());
      // One refused sound is reported and skipped; if all were refused, main would find the list
      // empty and exit with 2.
      continue;
    }
    seeds.push_back({name, macsound::WrapAsAifc(*sound)});
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds macsound|midi|media FOLDER\n");
    return 2;
  }
  const std::string_view target = argv[1];
  const Seeds seeds = target == "macsound" ? MacSoundSeeds()
                      : target == "midi"   ? MidiSeeds()
                      : target == "media"  ? MediaSeeds()
                                           : Seeds{};
  // An unknown target also arrives here, as an empty list.
  if (seeds.empty()) {
    std::fprintf(stderr, "make_seeds: no seeds for '%s'\n", argv[1]);
    return 2;
  }
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(argv[2]) + "/seed-" + name;
    // Replaces a seed of the same name but does not create the folder, which must already exist.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
