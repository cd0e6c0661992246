// Wrapping a classic Mac sound in an in-memory AIFF-C file, so that a
// general-purpose decoder can read it without knowing 'snd ' resources.
#include "macsound/mac_aifc.h"

#include <cmath>
#include <limits>

#include "byteio/byte_reader.h"
#include "byteio/byte_writer.h"

namespace macsound {
namespace {

using byteio::FourCC;

using Codec = MacSound::Codec;

constexpr std::uint32_t kAifcVersion1 = 0xA2805140;

struct AifcCodec {
  std::uint32_t compression;
  std::int16_t sampleSize;
  int framesPerPacket;  // the COMM frame count of packet codecs counts packets
};

AifcCodec AifcCodecOf(Codec codec) {
  switch (codec) {
    case Codec::U8: return {FourCC("raw "), 8, 1};
    case Codec::S8: return {FourCC("twos"), 8, 1};
    case Codec::S16BE: return {FourCC("twos"), 16, 1};
    case Codec::S16LE: return {FourCC("sowt"), 16, 1};
    case Codec::MACE3: return {FourCC("MAC3"), 8, 6};
    case Codec::MACE6: return {FourCC("MAC6"), 8, 6};
    case Codec::IMA4: return {FourCC("ima4"), 16, 64};
    case Codec::ULAW: return {FourCC("ulaw"), 16, 1};
    case Codec::ALAW: return {FourCC("alaw"), 16, 1};
  }
  return {FourCC("raw "), 8, 1};
}

class Writer : public byteio::ByteAppender {
 public:
  // A positive double as an 80-bit IEEE extended float: sign and 15-bit
  // biased exponent, then a 64-bit mantissa with its integer bit explicit.
  // Every double converts exactly.
  void PutExtended(double value) {
    if (!(value > 0) || !std::isfinite(value)) {
      for (int i = 0; i < 10; ++i) Put8(0);
      return;
    }
    int exponent = 0;
    double mantissa = std::frexp(value, &exponent);  // value = mantissa x 2^exponent, mantissa in [0.5, 1)
    auto bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 64));
    Put16(static_cast<std::uint16_t>(exponent - 1 + 16383));
    Put32(static_cast<std::uint32_t>(bits >> 32));
    Put32(static_cast<std::uint32_t>(bits));
  }
  void PutChunkHeader(const char (&id)[5], std::uint32_t size) {
    Put32(FourCC(id));
    Put32(size);
  }
};

}  // namespace

std::vector<std::uint8_t> WrapAsAifc(const MacSound& sound) {
  constexpr std::size_t kFixedBytes = 12 + 12 + 8 + 24 + 8 + 8;  // FORM, FVER, COMM, SSND headers
  if (sound.data.size() > std::numeric_limits<std::uint32_t>::max() - kFixedBytes || sound.channels < 1)
    return {};
  AifcCodec codec = AifcCodecOf(sound.codec);
  auto dataSize = static_cast<std::uint32_t>(sound.data.size());
  std::uint32_t pad = dataSize & 1;

  Writer out;
  out.bytes.reserve(kFixedBytes + dataSize + pad);
  out.PutChunkHeader("FORM", static_cast<std::uint32_t>(kFixedBytes - 8 + dataSize + pad));
  out.Put32(FourCC("AIFC"));

  out.PutChunkHeader("FVER", 4);
  out.Put32(kAifcVersion1);

  out.PutChunkHeader("COMM", 24);
  out.Put16(static_cast<std::uint16_t>(sound.channels));
  out.Put32(static_cast<std::uint32_t>(sound.frames / codec.framesPerPacket));
  out.Put16(static_cast<std::uint16_t>(codec.sampleSize));
  out.PutExtended(sound.sampleRate);
  out.Put32(codec.compression);
  out.Put16(0);  // empty compression name: a count byte and a pad byte

  out.PutChunkHeader("SSND", 8 + dataSize);
  out.Put32(0);  // offset
  out.Put32(0);  // block size
  out.bytes.insert(out.bytes.end(), sound.data.begin(), sound.data.end());
  if (pad) out.Put8(0);
  return out.bytes;
}

}  // namespace macsound
