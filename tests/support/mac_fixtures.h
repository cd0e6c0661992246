// Writers of small classic Mac sound files for the tests: 'snd ' resources of
// each header kind, a resource fork around them, and the containers a fork
// travels in (AppleDouble, AppleSingle, MacBinary, BinHex).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace macfixture {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Code(const char (&s)[5]);
void Put16(Bytes& b, std::uint16_t v);
void Put32(Bytes& b, std::uint32_t v);
void Poke16(Bytes& b, std::size_t at, std::uint16_t v);
void Poke32(Bytes& b, std::size_t at, std::uint32_t v);
std::uint32_t Peek32(const Bytes& b, std::size_t at);
std::uint16_t Peek16(const Bytes& b, std::size_t at);

// Sample bytes that differ from one offset to the next.
Bytes Pattern(std::size_t count);

struct SndCommand {
  std::uint16_t command = 0;
  std::uint16_t param1 = 0;
  std::uint32_t param2 = 0;
};

struct SndRecipe {
  int format = 1;                        // 1 (one sampled-sound synthesizer) or 2
  std::uint8_t encoding = 0x00;          // 0x00 standard, 0xFF extended, 0xFE compressed
  std::uint32_t rateFixed = 0x56EE8BA3;  // 22254.5454 Hz
  std::uint32_t channels = 1;            // extended and compressed headers
  std::uint32_t declared = 0;            // standard: sample bytes; others: frames (packets when compressed)
  std::uint16_t sampleSize = 8;
  std::uint32_t compression = 0;  // compressed header's format
  std::int16_t compressionId = 0;
  std::size_t dataBytes = 0;            // sample bytes written after the header
  std::vector<SndCommand> before;       // commands ahead of the buffer command
  std::uint16_t soundCommand = 0x8051;  // bufferCmd with the data-offset bit
};

inline constexpr std::uint32_t k44kFixed = 0xAC440000;  // 44100 Hz

// Recipes of each sound header kind.
inline SndRecipe StandardSnd(std::uint32_t declared, std::size_t bytes, int format = 1) {
  SndRecipe s;
  s.format = format;
  s.declared = declared;
  s.dataBytes = bytes;
  return s;
}

inline SndRecipe ExtendedSnd(std::uint32_t channels, std::uint16_t bits, std::uint32_t frames, std::size_t bytes) {
  SndRecipe s;
  s.encoding = 0xFF;
  s.rateFixed = k44kFixed;
  s.channels = channels;
  s.sampleSize = bits;
  s.declared = frames;
  s.dataBytes = bytes;
  return s;
}

// declared counts packets for MACE and IMA 4:1, frames otherwise.
inline SndRecipe CompressedSnd(std::uint32_t channels, std::string_view format, std::int16_t id,
                               std::uint16_t bits, std::uint32_t declared, std::size_t bytes) {
  SndRecipe s;
  s.encoding = 0xFE;
  s.channels = channels;
  for (char c : format) s.compression = (s.compression << 8) | static_cast<std::uint8_t>(c);
  s.compressionId = id;
  s.sampleSize = bits;
  s.declared = declared;
  s.dataBytes = bytes;
  return s;
}

// A 'snd ' resource; its sample bytes are Pattern(dataBytes).
Bytes MakeSnd(const SndRecipe& recipe);
// Where MakeSnd puts the sound header.
std::size_t SndHeaderOffset(const SndRecipe& recipe);

struct Resource {
  std::uint32_t type = 0;
  std::int16_t id = 128;
  std::string name;
  std::uint8_t attributes = 0;
  Bytes data;
};

// A resource fork: data area at 256, then the map; types in order of first
// appearance, references in the order given.
Bytes MakeResourceFork(const std::vector<Resource>& resources);

// Offsets inside a fork made by MakeResourceFork, for tests that damage it.
struct ForkOffsets {
  std::size_t map;             // start of the map
  std::size_t typeList;        // start of the type list (count minus one)
  std::size_t firstType;       // first type entry
  std::size_t firstReference;  // first reference of the first type
};
ForkOffsets OffsetsOf(const Bytes& fork);

enum class Apple { SingleV2, DoubleV1, DoubleV2, DoubleV2LittleEndian };
Bytes WrapApple(const Bytes& fork, Apple kind, bool emptyForkEntry = false);
enum class MacBinary { I, II, III };
Bytes WrapMacBinary(const Bytes& fork, MacBinary version, const Bytes& dataFork = {});
Bytes WrapBinHex(const Bytes& fork, const Bytes& dataFork = {});

}  // namespace macfixture
