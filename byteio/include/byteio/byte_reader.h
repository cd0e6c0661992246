// byteio: the checked cursors every reader of file bytes goes through, in
// either byte order, and the small rules that go with them: a range check
// that cannot overflow (Fits), four-character codes (FourCC) and the test
// for a byte of plain text (IsText). Header-only; shared by the Palm
// database library, the classic Mac sound reader and the MIDI reader.
//
// The cursor fails softly: a read past the end yields zero (or an empty span)
// and leaves the cursor failed, so a run of named reads of a fixed-layout
// record is checked once at its end with Ok().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace byteio {

enum class ByteOrder { Big, Little };

constexpr std::uint16_t Load16Big(std::span<const std::uint8_t, 2> p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::uint32_t Load24Big(std::span<const std::uint8_t, 3> p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
}

constexpr std::uint32_t Load32Big(std::span<const std::uint8_t, 4> p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// True when [offset, offset + length) lies inside `size` bytes. Checked by
// subtraction, so that hostile values cannot overflow the sum.
constexpr bool Fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// A byte that may stand in a text file: printable (or high) bytes, tab and
// the line ends.
constexpr bool IsText(std::uint8_t c) { return c >= 0x20 || c == '\t' || c == '\r' || c == '\n'; }

// Four characters as a big-endian 32-bit code ('snd ' -> 0x736E6420).
constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return (std::uint32_t{static_cast<std::uint8_t>(s[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(s[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(s[2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(s[3])};
}

// Reads values from a span, never past its end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes, ByteOrder order = ByteOrder::Big)
      : bytes_(bytes), order_(order) {}

  // Moves to an absolute offset; an offset beyond the end fails the cursor.
  void Seek(std::size_t offset) {
    if (offset > bytes_.size()) {
      ok_ = false;
      return;
    }
    offset_ = offset;
  }
  void Skip(std::size_t count) { (void)ReadBytes(count); }

  std::size_t Offset() const { return offset_; }
  std::size_t Size() const { return bytes_.size(); }
  std::size_t Remaining() const { return bytes_.size() - offset_; }
  bool Ok() const { return ok_; }

  // The next count bytes; an empty span (and a failed cursor) when fewer remain.
  std::span<const std::uint8_t> ReadBytes(std::size_t count) {
    if (!ok_ || count > bytes_.size() - offset_) {
      ok_ = false;
      return {};
    }
    auto taken = bytes_.subspan(offset_, count);
    offset_ += count;
    return taken;
  }

  std::uint8_t Read8() {
    auto b = ReadBytes(1);
    return b.empty() ? 0 : b[0];
  }
  std::uint16_t Read16() { return static_cast<std::uint16_t>(ReadUnsigned(2)); }
  std::int16_t ReadSigned16() { return static_cast<std::int16_t>(Read16()); }
  std::uint32_t Read24() { return ReadUnsigned(3); }
  std::uint32_t Read32() { return ReadUnsigned(4); }

 private:
  std::uint32_t ReadUnsigned(std::size_t count) {
    auto b = ReadBytes(count);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
      std::size_t at = order_ == ByteOrder::Big ? i : b.size() - 1 - i;
      value = (value << 8) | b[at];
    }
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  ByteOrder order_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace byteio
