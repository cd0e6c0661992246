// Fuzz target for classic Mac sound files: each input is read as a file in
// any container and as a bare 'snd ' resource. Every sound that comes out
// must be consistent (its sample bytes hold exactly its frames in whole
// units of its codec, never more frames than the header declared), and its
// AIFF-C wrapping must say the same; anything else aborts with what differed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "macsound/mac_aifc.h"
#include "macsound/mac_containers.h"
#include "macsound/mac_sound.h"

namespace {

using macsound::MacSound;
using Codec = MacSound::Codec;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_macsound: %s\n", what);
  std::abort();
}

// The unit a codec stores whole, and what the AIFF-C file says about it.
struct CodecFacts {
  std::int64_t framesPerUnit;
  std::size_t bytesPerChannel;
  std::uint32_t compression;
  std::uint16_t sampleSize;
};

constexpr std::uint32_t Code(const char (&s)[5]) {
  return (std::uint32_t{static_cast<std::uint8_t>(s[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(s[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(s[2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(s[3])};
}

CodecFacts FactsOf(Codec codec) {
  switch (codec) {
    case Codec::U8: return {1, 1, Code("raw "), 8};
    case Codec::S8: return {1, 1, Code("twos"), 8};
    case Codec::S16BE: return {1, 2, Code("twos"), 16};
    case Codec::S16LE: return {1, 2, Code("sowt"), 16};
    case Codec::MACE3: return {6, 2, Code("MAC3"), 8};
    case Codec::MACE6: return {6, 1, Code("MAC6"), 8};
    case Codec::IMA4: return {64, 34, Code("ima4"), 16};
    case Codec::ULAW: return {1, 1, Code("ulaw"), 16};
    case Codec::ALAW: return {1, 1, Code("alaw"), 16};
  }
  Fail("unknown codec");
}

std::uint32_t Peek32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

std::uint16_t Peek16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

void CheckSound(const MacSound& sound) {
  const CodecFacts facts = FactsOf(sound.codec);
  if (sound.channels < 1 || sound.channels > 16) Fail("channel count out of range");
  if (sound.header == MacSound::Header::Standard && (sound.channels != 1 || sound.codec != Codec::U8))
    Fail("a standard header gives anything but mono offset-binary bytes");
  if (sound.sndFormat != 1 && sound.sndFormat != 2) Fail("'snd ' format neither 1 nor 2");
  if (sound.rateFixed == 0 || sound.sampleRate != sound.rateFixed / 65536.0) Fail("sample rate");
  if (sound.frames <= 0 || sound.frames > sound.declaredFrames) Fail("frames outside (0, declared]");
  if (sound.frames % facts.framesPerUnit != 0 || sound.declaredFrames % facts.framesPerUnit != 0)
    Fail("frames are not whole units of the codec");
  const auto units = static_cast<std::uint64_t>(sound.frames / facts.framesPerUnit);
  if (sound.data.size() / facts.bytesPerChannel / static_cast<std::size_t>(sound.channels) != units ||
      sound.data.size() % (facts.bytesPerChannel * static_cast<std::size_t>(sound.channels)) != 0)
    Fail("sample bytes do not match frames and codec");

  const std::vector<std::uint8_t> aifc = macsound::WrapAsAifc(sound);
  const std::size_t pad = sound.data.size() & 1;
  if (aifc.size() != 72 + sound.data.size() + pad) Fail("AIFF-C size");
  if (Peek32(aifc, 0) != Code("FORM") || Peek32(aifc, 4) != aifc.size() - 8 || Peek32(aifc, 8) != Code("AIFC"))
    Fail("AIFF-C does not start with FORM, its size, AIFC");
  if (Peek32(aifc, 24) != Code("COMM") || Peek16(aifc, 32) != sound.channels ||
      Peek32(aifc, 34) != units ||
      Peek16(aifc, 38) != facts.sampleSize || Peek32(aifc, 50) != facts.compression)
    Fail("AIFF-C COMM chunk");
  if (Peek32(aifc, 56) != Code("SSND") || Peek32(aifc, 60) != 8 + sound.data.size())
    Fail("AIFF-C SSND chunk size");
  if (!std::equal(sound.data.begin(), sound.data.end(), aifc.begin() + 72)) Fail("AIFF-C sample bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const auto sound = macsound::ReadMacSoundFile(input);
  if (sound) {
    CheckSound(*sound);
    if (!macsound::LooksLikeMacSoundFile(input)) Fail("a file that reads is not recognised as a Mac sound file");
    if (!macsound::ExtractResourceFork(input)) Fail("a file that reads has no resource fork");
  } else if (sound.error().empty()) {
    Fail("a refusal without a reason");
  }
  // The same bytes as a bare resource reach the sound header parser directly.
  const auto bare = macsound::ReadSndResource(input);
  if (bare) {
    CheckSound(*bare);
  } else if (bare.error().empty()) {
    Fail("a refusal without a reason");
  }
  return 0;
}
