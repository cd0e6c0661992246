// macsound: classic Mac OS sound files. Takes the first 'snd ' resource of a
// file's resource fork (mac_containers.h finds the fork, bare or in any of its
// containers, by content alone) and describes its sampled sound: codec, exact
// sample rate, channels, frames and the sample bytes. Nothing here decodes
// audio; WrapAsAifc (mac_aifc.h) hands the bytes to a decoder as an
// in-memory AIFF-C file.
//
// Every reader takes the whole file as a span and copies what it returns;
// failures are results that carry a sentence saying why the file was refused.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace macsound {

struct MacSound {
  enum class Codec {
    U8,     // 8-bit unsigned, offset-binary (0x80 is silence)
    S8,     // 8-bit signed
    S16BE,  // 16-bit signed big-endian
    S16LE,  // 16-bit signed little-endian
    MACE3,  // MACE 3:1, 2 bytes a channel for 6 frames
    MACE6,  // MACE 6:1, 1 byte a channel for 6 frames
    IMA4,   // IMA 4:1 as QuickTime stores it, 34 bytes a channel for 64 frames
    ULAW,   // G.711 mu-law, 1 byte a sample
    ALAW,   // G.711 A-law, 1 byte a sample
  };
  enum class Header { Standard, Extended, Compressed };

  Codec codec = Codec::U8;
  Header header = Header::Standard;
  int sndFormat = 1;            // 1 or 2, the layout of the 'snd ' resource
  double sampleRate = 0;        // rateFixed / 65536.0, exact
  std::uint32_t rateFixed = 0;  // unsigned 16.16 fixed point as stored
  int channels = 1;
  std::int64_t frames = 0;          // sample frames present (never more than declared)
  std::int64_t declaredFrames = 0;  // sample frames the header claims
  int baseNote = 60;                // MIDI note the sound was recorded at
  std::vector<std::uint8_t> data;   // exactly the bytes of those frames, interleaved as stored
  std::string name;                 // resource name (MacRoman bytes), may be empty
  std::int16_t id = 0;              // resource id
};

// Describes one 'snd ' resource (format 1 or 2) given its bytes. The sound
// header is the one that the first sound or buffer command with the
// data-offset bit points to. name and id are left empty.
std::expected<MacSound, std::string> ReadSndResource(std::span<const std::uint8_t> resource);

// The first 'snd ' resource in map order of a file in any container.
std::expected<MacSound, std::string> ReadMacSoundFile(std::span<const std::uint8_t> file);

}  // namespace macsound
