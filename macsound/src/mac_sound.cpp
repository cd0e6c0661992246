// 'snd ' resources: the command list that locates the sound header, and the
// standard, extended and compressed sound headers that describe the samples.
#include "macsound/mac_sound.h"

#include <algorithm>

#include "byteio/byte_reader.h"
#include "byteio/reason_text.h"
#include "macsound/mac_containers.h"
#include "macsound/mac_resource_fork.h"

namespace macsound {
namespace {

using byteio::ByteReader;
using byteio::FormatText;
using byteio::FourCC;
using byteio::FourCCText;

using Codec = MacSound::Codec;

constexpr std::uint16_t kDataOffsetFlag = 0x8000;
constexpr std::uint16_t kSoundCmd = 80;
constexpr std::uint16_t kBufferCmd = 81;
constexpr std::size_t kCommandBytes = 8;
constexpr std::size_t kModifierBytes = 6;
constexpr std::size_t kCommonHeaderBytes = 22;
constexpr std::size_t kLongHeaderBytes = 64;  // extended and compressed headers
constexpr std::uint8_t kStandardHeader = 0x00;
constexpr std::uint8_t kExtendedHeader = 0xFF;
constexpr std::uint8_t kCompressedHeader = 0xFE;
constexpr std::int16_t kNotCompressed = 0;
constexpr std::int16_t kThreeToOne = 3;
constexpr std::int16_t kSixToOne = 4;
// AIFF-C allows any number of channels; beyond this a header is garbage.
constexpr std::uint32_t kMaxChannels = 16;

using Result = std::expected<MacSound, std::string>;

std::unexpected<std::string> Refused(std::string why) { return std::unexpected(std::move(why)); }

// How the samples are cut into units that are stored whole: a frame for PCM
// and G.711, a packet of 6 (MACE) or 64 (IMA4) frames for the rest. Each unit
// holds unitBytes for every channel, channels interleaved unit by unit.
struct Units {
  int frames = 1;
  int bytesPerChannel = 1;
};

Units UnitsOf(Codec codec) {
  switch (codec) {
    case Codec::MACE3: return {6, 2};
    case Codec::MACE6: return {6, 1};
    case Codec::IMA4: return {64, 34};
    case Codec::S16BE:
    case Codec::S16LE: return {1, 2};
    default: return {1, 1};
  }
}

// The codec of a compressed header. MACE is signalled either by the
// compression id (with an empty format, in every file seen) or by the format;
// the packet size and sample size fields are unreliable for compressed
// formats and only decide the width of uncompressed ones.
std::expected<Codec, std::string> CompressedCodec(std::int16_t compressionId, std::uint32_t format,
                                                  std::uint16_t sampleSize) {
  if (compressionId == kThreeToOne) return Codec::MACE3;
  if (compressionId == kSixToOne) return Codec::MACE6;
  auto bySize = [&](Codec eight, Codec sixteen) -> std::expected<Codec, std::string> {
    if (sampleSize == 8) return eight;
    if (sampleSize == 16) return sixteen;
    return Refused(FormatText("%u-bit '%s' samples are not supported", unsigned{sampleSize},
                              FourCCText(format).c_str()));
  };
  switch (format) {
    case FourCC("MAC3"): return Codec::MACE3;
    case FourCC("MAC6"): return Codec::MACE6;
    case FourCC("ima4"): return Codec::IMA4;
    case FourCC("ulaw"):
    case FourCC("ULAW"): return Codec::ULAW;
    case FourCC("alaw"):
    case FourCC("ALAW"): return Codec::ALAW;
    case FourCC("twos"): return bySize(Codec::S8, Codec::S16BE);
    case FourCC("sowt"): return bySize(Codec::S8, Codec::S16LE);
    case FourCC("raw "): return Codec::U8;
    // Uncompressed 8-bit sound is offset-binary throughout the Sound Manager.
    case FourCC("NONE"): return bySize(Codec::U8, Codec::S16BE);
    case 0:
      if (compressionId == kNotCompressed) return bySize(Codec::U8, Codec::S16BE);
      return Refused(FormatText("compression id %d is not supported", compressionId));
    default: return Refused(FormatText("compression '%s' is not supported", FourCCText(format).c_str()));
  }
}

Result ReadSoundHeader(std::span<const std::uint8_t> resource, std::size_t at) {
  if (at > resource.size() || resource.size() - at < kCommonHeaderBytes)
    return Refused(FormatText("the sound header at offset %zu lies outside the %zu-byte 'snd ' resource", at,
                              resource.size()));
  ByteReader in(resource);
  in.Seek(at);
  in.Skip(4);  // sample pointer: 0 in files, the samples follow the header
  std::uint32_t lengthOrChannels = in.Read32();
  MacSound sound;
  sound.rateFixed = in.Read32();
  sound.sampleRate = sound.rateFixed / 65536.0;
  in.Skip(8);  // loop start and end, which often point past the last frame
  std::uint8_t encoding = in.Read8();
  sound.baseNote = in.Read8();
  if (sound.rateFixed == 0) return Refused(FormatText("the sound header gives a sample rate of 0"));

  std::uint64_t declaredUnits = 0;
  if (encoding == kStandardHeader) {
    sound.header = MacSound::Header::Standard;
    sound.codec = Codec::U8;
    declaredUnits = lengthOrChannels;
  } else if (encoding == kExtendedHeader || encoding == kCompressedHeader) {
    if (resource.size() - at < kLongHeaderBytes)
      return Refused(FormatText("the %s sound header runs past the end of the 'snd ' resource",
                                encoding == kExtendedHeader ? "extended" : "compressed"));
    if (lengthOrChannels < 1 || lengthOrChannels > kMaxChannels)
      return Refused(
          FormatText("the sound header claims %u channels", static_cast<unsigned>(lengthOrChannels)));
    sound.channels = static_cast<int>(lengthOrChannels);
    declaredUnits = in.Read32();
    in.Skip(10 + 4);  // 80-bit rate (the fixed-point one is exact enough and always set), marker chunk
    if (encoding == kExtendedHeader) {
      sound.header = MacSound::Header::Extended;
      in.Skip(4 + 4);  // instrument chunks, AES recording
      std::uint16_t sampleSize = in.Read16();
      if (sampleSize == 8)
        sound.codec = Codec::U8;
      else if (sampleSize == 16)
        sound.codec = Codec::S16BE;
      else
        return Refused(FormatText("%u-bit samples are not supported", unsigned{sampleSize}));
    } else {
      sound.header = MacSound::Header::Compressed;
      std::uint32_t format = in.Read32();
      in.Skip(4 + 4 + 4);  // future use, state variables, left-over samples
      std::int16_t compressionId = in.ReadSigned16();
      in.Skip(2 + 2);  // packet size, synthesizer id
      std::uint16_t sampleSize = in.Read16();
      auto codec = CompressedCodec(compressionId, format, sampleSize);
      if (!codec) return std::unexpected(codec.error());
      sound.codec = *codec;
    }
    in.Seek(at + kLongHeaderBytes);
  } else {
    return Refused(FormatText("unknown sound header encoding 0x%02X", unsigned{encoding}));
  }
  if (!in.Ok()) return Refused(FormatText("the sound header runs past the end of the 'snd ' resource"));

  // Trust the declared count, clamped to the whole units present.
  Units units = UnitsOf(sound.codec);
  std::size_t unitBytes =
      static_cast<std::size_t>(units.bytesPerChannel) * static_cast<std::size_t>(sound.channels);
  std::uint64_t presentUnits = in.Remaining() / unitBytes;
  std::uint64_t takenUnits = std::min(declaredUnits, presentUnits);
  sound.declaredFrames = static_cast<std::int64_t>(declaredUnits) * units.frames;
  sound.frames = static_cast<std::int64_t>(takenUnits) * units.frames;
  if (takenUnits == 0)
    return Refused(
        FormatText("the sound holds no sample frames (its header declares %llu, the bytes present hold %llu)",
                   static_cast<unsigned long long>(sound.declaredFrames),
                   static_cast<unsigned long long>(presentUnits * static_cast<std::uint64_t>(units.frames))));
  auto samples = in.ReadBytes(static_cast<std::size_t>(takenUnits) * unitBytes);
  sound.data.assign(samples.begin(), samples.end());
  return sound;
}

}  // namespace

std::expected<MacSound, std::string> ReadSndResource(std::span<const std::uint8_t> resource) {
  ByteReader in(resource);
  std::uint16_t format = in.Read16();
  if (format == 1) {
    std::size_t modifiers = in.Read16();  // synthesizers and modifiers, then the commands
    if (modifiers > in.Remaining() / kModifierBytes)
      return Refused(FormatText("the 'snd ' resource claims %zu synthesizers but has room for %zu", modifiers,
                                in.Remaining() / kModifierBytes));
    in.Skip(modifiers * kModifierBytes);
  } else if (format == 2) {
    in.Skip(2);  // reference count
  } else if (in.Ok()) {
    return Refused(FormatText("unknown 'snd ' resource format %u", unsigned{format}));
  }
  std::size_t commands = in.Read16();
  if (!in.Ok()) return Refused(FormatText("the 'snd ' resource is too short (%zu bytes)", resource.size()));
  if (commands > in.Remaining() / kCommandBytes)
    return Refused(FormatText("the 'snd ' resource claims %zu commands but has room for %zu", commands,
                              in.Remaining() / kCommandBytes));
  // The sampled sound is where the first sound or buffer command with the
  // data-offset bit points; other commands may come before it.
  for (std::size_t i = 0; i < commands; ++i) {
    std::uint16_t command = in.Read16();
    in.Skip(2);
    std::uint32_t offset = in.Read32();
    std::uint16_t kind = command & ~kDataOffsetFlag;
    if ((command & kDataOffsetFlag) && (kind == kSoundCmd || kind == kBufferCmd)) {
      auto sound = ReadSoundHeader(resource, offset);
      if (sound) sound->sndFormat = format;
      return sound;
    }
  }
  return std::unexpected("the 'snd ' resource holds no sampled sound (only synthesizer commands)");
}

std::expected<MacSound, std::string> ReadMacSoundFile(std::span<const std::uint8_t> file) {
  auto fork = ExtractResourceFork(file);
  if (!fork) return std::unexpected(fork.error());
  auto entry = FindFirstResource(*fork, FourCC("snd "));
  if (!entry) return std::unexpected(entry.error());
  std::string which = "'snd ' resource " + std::to_string(entry->id);
  if (!entry->name.empty()) which += " \"" + entry->name + "\"";
  if (entry->attributes & kResourceCompressed)
    return std::unexpected(which + " is a compressed resource, which is not supported");
  auto bytes = ResourceBytes(*fork, *entry);
  if (!bytes) return std::unexpected(bytes.error());
  auto sound = ReadSndResource(*bytes);
  if (!sound) return std::unexpected(which + ": " + sound.error());
  sound->name = entry->name;
  sound->id = entry->id;
  return sound;
}

}  // namespace macsound
