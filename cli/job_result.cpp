/*
 * Packs the lines of a conversion into one block of bytes and unpacks them again. The two
 * functions mirror each other field by field, so a change to the frame has to be made in both.
 * Decoding gives every line or none.
 */
#include "job_result.h"

#include <string>

#include "byteio/byte_reader.h"
#include "byteio/byte_writer.h"

namespace cli {

namespace {

constexpr std::uint32_t kMagic = byteio::FourCC("QVJ1");

}  // namespace

// One line of kind Error with the text "ab" takes 15 bytes: 4 for the magic, 4 for the count, then
// 1, 4 and 2.
std::vector<std::uint8_t> EncodeJobResult(const std::vector<OutputLine>& lines) {
  byteio::ByteAppender out;
  out.Put32(kMagic);
  out.Put32(static_cast<std::uint32_t>(lines.size()));
  for (const OutputLine& line : lines) {
    out.Put8(static_cast<std::uint8_t>(line.kind));
    out.Put32(static_cast<std::uint32_t>(line.text.size()));
    for (const char c : line.text) out.Put8(static_cast<std::uint8_t>(c));
  }
  // The move is written out because a member of a local, unlike the local itself, would otherwise
  // be copied on return.
  return std::move(out.bytes);
}

std::optional<std::vector<OutputLine>> DecodeJobResult(std::span<const std::uint8_t> bytes) {
  byteio::ByteReader in(bytes);
  if (in.Read32() != kMagic) return std::nullopt;
  const std::uint32_t count = in.Read32();
  // Each line takes at least five bytes, which bounds the count by the frame.
  if (!in.Ok() || count > in.Remaining() / 5) return std::nullopt;
  std::vector<OutputLine> lines;
  lines.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t kind = in.Read8();
    const std::uint32_t size = in.Read32();
    const std::span<const std::uint8_t> text = in.ReadBytes(size);
    // The kind is checked before the cast below, so a decoded line holds one of the two declared
    // kinds.
    if (!in.Ok() || (kind != static_cast<std::uint8_t>(LineKind::Error) &&
                     kind != static_cast<std::uint8_t>(LineKind::Message))) {
      return std::nullopt;
    }
    lines.push_back({static_cast<LineKind>(kind), std::string(text.begin(), text.end())});
  }
  if (in.Remaining() != 0) return std::nullopt;
  return lines;
}

}  // namespace cli
