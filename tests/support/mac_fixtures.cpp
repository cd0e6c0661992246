/*
 * Builds classic Mac OS files in memory for tests: 'snd ' resources, resource forks that hold
 * them, and the AppleSingle, AppleDouble, MacBinary and BinHex wrappers around a fork. The usual
 * path is MakeSnd, then MakeResourceFork, then one of the Wrap functions, each taking the bytes of
 * the step before. OffsetsOf finds the main structures in a finished fork, and the Poke functions
 * can then overwrite fields there. Numbers are stored high byte first, except in the headers of
 * the little-endian AppleDouble variant.
 */
#include "support/mac_fixtures.h"

#include <algorithm>
#include <string_view>

namespace macfixture {

// The array type admits only four-character literals with their closing zero. Going through
// uint8_t keeps characters from 0x80 up from being sign-extended over the higher bytes. "snd "
// gives 0x736E6420.
std::uint32_t Code(const char (&s)[5]) {
  return (std::uint32_t{static_cast<std::uint8_t>(s[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(s[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(s[2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(s[3])};
}

void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, static_cast<std::uint16_t>(v >> 16));
  Put16(b, static_cast<std::uint16_t>(v));
}

// Overwrites in place and never grows the buffer: at() throws when the position lies past the end.
void Poke16(Bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<std::uint8_t>(v);
}

void Poke32(Bytes& b, std::size_t at, std::uint32_t v) {
  Poke16(b, at, static_cast<std::uint16_t>(v >> 16));
  Poke16(b, at + 2, static_cast<std::uint16_t>(v));
}

std::uint16_t Peek16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>((b.at(at) << 8) | b.at(at + 1));
}

std::uint32_t Peek32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{Peek16(b, at)} << 16) | Peek16(b, at + 2);
}

Bytes Pattern(std::size_t count) {
  Bytes b(count);
  for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

// Format 1 has 12 bytes before its commands and the other layout 6; each command takes 8, and the
// sound command itself is the added one. With no commands before it the header starts at 20 or 14.
// The sum must match what MakeSnd writes.
std::size_t SndHeaderOffset(const SndRecipe& recipe) {
  std::size_t commands = (recipe.before.size() + 1) * 8;
  return recipe.format == 1 ? 2 + 2 + 6 + 2 + commands : 2 + 2 + 2 + commands;
}

Bytes MakeSnd(const SndRecipe& recipe) {
  Bytes b;
  Put16(b, static_cast<std::uint16_t>(recipe.format));
  if (recipe.format == 1) {
    Put16(b, 1);     // one synthesizer:
    Put16(b, 5);     // sampled sound
    Put32(b, 0x80);  // init options: mono
  } else {
    Put16(b, 0);  // reference count
  }
  Put16(b, static_cast<std::uint16_t>(recipe.before.size() + 1));
  for (const SndCommand& c : recipe.before) {
    Put16(b, c.command);
    Put16(b, c.param1);
    Put32(b, c.param2);
  }
  Put16(b, recipe.soundCommand);
  Put16(b, 0);
  // The command's second parameter is the header's offset from the start of the resource, which is
  // where the next write lands.
  Put32(b, static_cast<std::uint32_t>(SndHeaderOffset(recipe)));

  Put32(b, 0);  // sample pointer
  // In the standard header (encoding 0) this field is the sample count. The other two put the
  // channel count here and the sample count after the base note. The standard header comes to 22
  // bytes, both of the others to 64.
  Put32(b, recipe.encoding == 0x00 ? recipe.declared : recipe.channels);
  Put32(b, recipe.rateFixed);
  Put32(b, 0);  // loop start
  Put32(b, 0);  // loop end
  b.push_back(recipe.encoding);
  b.push_back(60);  // base note
  if (recipe.encoding != 0x00) {
    Put32(b, recipe.declared);
    for (int i = 0; i < 10; ++i) b.push_back(0);  // 80-bit rate, unused by readers of 'snd '
    Put32(b, 0);                                  // marker chunk
    if (recipe.encoding == 0xFF) {
      Put32(b, 0);  // instrument chunks
      Put32(b, 0);  // AES recording
      Put16(b, recipe.sampleSize);
      Put16(b, 0);
      Put32(b, 0);
      Put32(b, 0);
      Put32(b, 0);
    } else {
      Put32(b, recipe.compression);
      Put32(b, 0);  // future use
      Put32(b, 0);  // state variables
      Put32(b, 0);  // left-over samples
      Put16(b, static_cast<std::uint16_t>(recipe.compressionId));
      Put16(b, 0);  // packet size: unreliable in real files, so left unset here
      Put16(b, 0);  // synthesizer id
      Put16(b, recipe.sampleSize);
    }
  }
  // The number of bytes written is independent of the declared count, so a recipe can describe a
  // sound whose header promises more or less than is there.
  Bytes samples = Pattern(recipe.dataBytes);
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

// Lays out the fork as header, data and map. Types are listed in order of first appearance, and
// each type's references stand together, in the order of the resources given. Data offsets are
// collected first because the references need them.
Bytes MakeResourceFork(const std::vector<Resource>& resources) {
  std::vector<std::uint32_t> types;
  for (const Resource& r : resources)
    if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);

  Bytes data;
  std::vector<std::uint32_t> dataOffsets;
  for (const Resource& r : resources) {
    dataOffsets.push_back(static_cast<std::uint32_t>(data.size()));
    // Each resource's data is preceded by its length, and its offset points at that length.
    Put32(data, static_cast<std::uint32_t>(r.data.size()));
    data.insert(data.end(), r.data.begin(), r.data.end());
  }

  Bytes typeList;
  Bytes references;
  Bytes names;
  // Reference lists are located from the start of the type list: 2 bytes of count, then 8 for each
  // type. With two types the first list is at 18; if it holds three references of 12 bytes, the
  // second is at 54.
  std::size_t referencesStart = 2 + types.size() * 8;
  // Counts are stored less one, here and for each type below. With no resources this wraps to
  // 0xFFFF.
  Put16(typeList, static_cast<std::uint16_t>(types.size() - 1));
  for (std::uint32_t type : types) {
    std::size_t count = 0;
    std::size_t listOffset = referencesStart + references.size();
    for (std::size_t i = 0; i < resources.size(); ++i) {
      const Resource& r = resources[i];
      if (r.type != type) continue;
      ++count;
      Put16(references, static_cast<std::uint16_t>(r.id));
      if (r.name.empty()) {
        // 0xFFFF marks a resource without a name; otherwise the field is the offset of the name's
        // length byte in the name list.
        Put16(references, 0xFFFF);
      } else {
        Put16(references, static_cast<std::uint16_t>(names.size()));
        names.push_back(static_cast<std::uint8_t>(r.name.size()));
        names.insert(names.end(), r.name.begin(), r.name.end());
      }
      references.push_back(r.attributes);
      // The data offset has only 24 bits, written as one byte and then two: 0x012345 becomes 01 23
      // 45. The data area must therefore stay below 16 MB.
      references.push_back(static_cast<std::uint8_t>(dataOffsets[i] >> 16));
      Put16(references, static_cast<std::uint16_t>(dataOffsets[i]));
      Put32(references, 0);
    }
    Put32(typeList, type);
    Put16(typeList, static_cast<std::uint16_t>(count - 1));
    Put16(typeList, static_cast<std::uint16_t>(listOffset));
  }

  constexpr std::uint32_t kDataOffset = 256;
  auto mapOffset = static_cast<std::uint32_t>(kDataOffset + data.size());
  // The map's fixed part is 28 bytes: 16 + 4 + 2 + 2 + 2 + 2, as written below. One unnamed
  // resource of 10 bytes gives 14 bytes of data, a map at 270 that is 50 bytes long, and a fork of
  // 320.
  auto mapLength = static_cast<std::uint32_t>(28 + typeList.size() + references.size() + names.size());
  Bytes fork;
  Put32(fork, kDataOffset);
  Put32(fork, mapOffset);
  Put32(fork, static_cast<std::uint32_t>(data.size()));
  Put32(fork, mapLength);
  fork.resize(kDataOffset, 0);
  fork.insert(fork.end(), data.begin(), data.end());
  for (int i = 0; i < 16; ++i) fork.push_back(0);  // copy of the header: left empty as many writers do
  Put32(fork, 0);                                  // next map
  Put16(fork, 0);                                  // file reference
  Put16(fork, 0);                                  // attributes
  Put16(fork, 28);                                 // type list offset
  Put16(fork, static_cast<std::uint16_t>(28 + typeList.size() + references.size()));  // name list offset
  fork.insert(fork.end(), typeList.begin(), typeList.end());
  fork.insert(fork.end(), references.begin(), references.end());
  fork.insert(fork.end(), names.begin(), names.end());
  return fork;
}

ForkOffsets OffsetsOf(const Bytes& fork) {
  ForkOffsets o{};
  o.map = Peek32(fork, 4);
  // The type list's offset is stored 24 bytes into the map and counts from the map's start. For
  // the fork of 320 bytes worked out above, the list is at 298, the first type at 300 and its
  // first reference at 308.
  o.typeList = o.map + Peek16(fork, o.map + 24);
  o.firstType = o.typeList + 2;
  o.firstReference = o.typeList + Peek16(fork, o.firstType + 6);
  return o;
}

Bytes WrapApple(const Bytes& fork, Apple kind, bool emptyForkEntry) {
  struct Entry {
    std::uint32_t id;
    Bytes bytes;
  };
  std::vector<Entry> entries;
  if (kind == Apple::SingleV2) entries.push_back({1, Pattern(300)});  // data fork
  if (kind == Apple::DoubleV2 || kind == Apple::DoubleV2LittleEndian)
    entries.push_back({9, Bytes(70, 0)});  // Finder info with an extended-attribute block, as macOS writes
  if (kind == Apple::DoubleV1) entries.push_back({3, Bytes{'s', 'o', 'u', 'n', 'd'}});  // real name
  // An empty fork still gets its entry, with length 0, so the file lists a resource fork that has
  // no bytes.
  entries.push_back({2, emptyForkEntry ? Bytes{} : fork});

  Bytes b;
  Put32(b, kind == Apple::SingleV2 ? 0x00051600 : 0x00051607);
  Put32(b, kind == Apple::DoubleV1 ? 0x00010000 : 0x00020000);
  // The filler must be exactly 16 bytes. The zero one needs its length spelled out, since a view
  // made from the literal alone would end at the first zero.
  std::string_view filler = kind == Apple::DoubleV1 ? std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)
                                                    : std::string_view("Mac OS X        ");
  b.insert(b.end(), filler.begin(), filler.end());
  Put16(b, static_cast<std::uint16_t>(entries.size()));
  // Contents start after 26 bytes of header and 12 for each entry. For AppleSingle, with two
  // entries, the data fork is at 50 and the resource fork at 350.
  std::uint32_t offset = static_cast<std::uint32_t>(26 + 12 * entries.size());
  for (const Entry& e : entries) {
    Put32(b, e.id);
    Put32(b, offset);
    Put32(b, static_cast<std::uint32_t>(e.bytes.size()));
    offset += static_cast<std::uint32_t>(e.bytes.size());
  }
  // This has to happen while b holds only the header and entry list, as the contents appended
  // afterwards keep their own byte order. The filler, bytes 8 to 23, is text and is not turned.
  if (kind == Apple::DoubleV2LittleEndian) {
    // Every header field turned around, as an old command-line tool wrote them.
    auto swap = [&](std::size_t at, std::size_t n) {
      std::reverse(b.begin() + static_cast<std::ptrdiff_t>(at),
                   b.begin() + static_cast<std::ptrdiff_t>(at + n));
    };
    swap(0, 4);
    swap(4, 4);
    swap(24, 2);
    for (std::size_t i = 0; i < entries.size(); ++i)
      for (std::size_t f = 0; f < 3; ++f) swap(26 + i * 12 + f * 4, 4);
  }
  for (const Entry& e : entries) b.insert(b.end(), e.bytes.begin(), e.bytes.end());
  return b;
}

namespace {

// CRC with polynomial 0x1021, starting from 0 and taking the high bit first, over the bytes from
// from up to but not including to. A single byte 0x01 gives 0x1021.
std::uint16_t Crc16(const Bytes& b, std::size_t from, std::size_t to) {
  std::uint16_t crc = 0;
  for (std::size_t i = from; i < to; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (b[i] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Sizes already a multiple of 128 stay as they are, so an empty fork adds no block; 129 becomes
// 256.
void PadTo128(Bytes& b) { b.resize((b.size() + 127) / 128 * 128, 0); }

}  // namespace

Bytes WrapMacBinary(const Bytes& fork, MacBinary version, const Bytes& dataFork) {
  Bytes b(128, 0);
  std::string_view name = "Sounds";
  b[1] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), b.begin() + 2);
  Poke32(b, 65, Code("sfil"));
  Poke32(b, 69, Code("movr"));
  Poke32(b, 83, static_cast<std::uint32_t>(dataFork.size()));
  Poke32(b, 87, static_cast<std::uint32_t>(fork.size()));
  if (version != MacBinary::I) {
    if (version == MacBinary::III) Poke32(b, 102, Code("mBIN"));
    b[122] = version == MacBinary::III ? 130 : 129;
    b[123] = 129;
    Poke16(b, 124, Crc16(b, 0, 124));
  }
  b.insert(b.end(), dataFork.begin(), dataFork.end());
  // The resource fork has to start on a 128-byte boundary: after a data fork of 5 bytes it is at
  // 256. The lengths in the header stay unpadded.
  PadTo128(b);
  b.insert(b.end(), fork.begin(), fork.end());
  PadTo128(b);
  return b;
}

Bytes WrapBinHex(const Bytes& fork, const Bytes& dataFork) {
  // The decoded stream: header, data fork and resource fork, each with its CRC.
  Bytes stream;
  std::string_view name = "Sounds";
  stream.push_back(static_cast<std::uint8_t>(name.size()));
  stream.insert(stream.end(), name.begin(), name.end());
  stream.push_back(0);
  Put32(stream, Code("sfil"));
  Put32(stream, Code("movr"));
  Put16(stream, 0);
  Put32(stream, static_cast<std::uint32_t>(dataFork.size()));
  Put32(stream, static_cast<std::uint32_t>(fork.size()));
  Put16(stream, Crc16(stream, 0, stream.size()));
  for (const Bytes* part : {&dataFork, &fork}) {
    // Each fork's checksum covers that fork alone, so its start is remembered. An empty fork still
    // gets its two bytes, both zero.
    std::size_t start = stream.size();
    stream.insert(stream.end(), part->begin(), part->end());
    Put16(stream, Crc16(stream, start, stream.size()));
  }

  // Run-length coding: a run of 3 to 255 bytes becomes the byte, 0x90 and the
  // count; a literal 0x90 is written 0x90 0x00.
  Bytes packed;
  for (std::size_t i = 0; i < stream.size();) {
    std::uint8_t byte = stream[i];
    std::size_t run = 1;
    while (i + run < stream.size() && stream[i + run] == byte && run < 255) ++run;
    packed.push_back(byte);
    if (byte == 0x90) packed.push_back(0);
    if (run >= 3) {
      packed.push_back(0x90);
      packed.push_back(static_cast<std::uint8_t>(run));
    } else {
      // A run of two is not worth coding, so only the byte just written is consumed and the next
      // turn writes the other; otherwise it would be lost. Three AA bytes become AA 90 03, three
      // 90 bytes become 90 00 90 03, and a run of 300 is split into 255 and 45.
      run = 1;
    }
    i += run;
  }

  constexpr std::string_view kAlphabet = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
  std::string text = "Sent by a test.\r\n\r\n(This file must be converted with BinHex 4.0)\r\n:";
  // Starts at 1 because the opening colon already stands on the line, so the first line has 63
  // coded characters and later full lines have 64.
  std::size_t column = 1;
  auto emit = [&](unsigned value) {
    text.push_back(kAlphabet[value & 0x3F]);
    if (++column == 64) {
      text += "\r\n";
      column = 0;
    }
  };
  std::size_t i = 0;
  for (; i + 3 <= packed.size(); i += 3) {
    unsigned v = (unsigned{packed[i]} << 16) | (unsigned{packed[i + 1]} << 8) | packed[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) emit(v >> shift);
  }
  std::size_t rest = packed.size() - i;  // 1 or 2 bytes: 2 or 3 characters
  if (rest > 0) {
    unsigned v = unsigned{packed[i]} << 16;
    if (rest == 2) v |= unsigned{packed[i + 1]} << 8;
    // Takes one character more than there are bytes left, with the unused low bits zero. A single
    // FF gives the values 63 and 48.
    for (std::size_t c = 0; c <= rest; ++c) emit(v >> (18 - 6 * c));
  }
  text += ":\r\n";
  return Bytes(text.begin(), text.end());
}

}  // namespace macfixture
