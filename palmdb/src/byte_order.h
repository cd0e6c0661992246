// Big-endian reading and writing for the database file format: loads and
// stores of 16-, 24- and 32-bit values, a checked cursor that reads file bytes
// from a span, and a checked cursor that writes into a buffer of known size.
//
// Both cursors fail softly: a read or write past the end does nothing, yields
// zero and leaves the cursor failed, so a run of named reads can be checked
// once at the end of a fixed-layout record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace palmdb {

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

constexpr void Store16Big(std::span<std::uint8_t, 2> p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 8);
  p[1] = static_cast<std::uint8_t>(value);
}

// Bits 23 to 0; higher bits are dropped.
constexpr void Store24Big(std::span<std::uint8_t, 3> p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 16);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value);
}

constexpr void Store32Big(std::span<std::uint8_t, 4> p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

// Reads big-endian values from a span, never past its end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Moves to an absolute offset; an offset beyond the end fails the cursor.
  void Seek(std::size_t offset);
  std::size_t Offset() const { return offset_; }
  std::size_t Size() const { return bytes_.size(); }
  bool Ok() const { return ok_; }

  std::uint8_t Read8();
  std::uint16_t Read16();
  std::uint32_t Read24();
  std::uint32_t Read32();
  // The next count bytes; an empty span (and a failed cursor) when fewer remain.
  std::span<const std::uint8_t> ReadBytes(std::size_t count);

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

// Writes big-endian values into a buffer, never past its end.
class ByteWriter {
 public:
  explicit ByteWriter(std::span<std::uint8_t> buffer) : buffer_(buffer) {}

  std::size_t Offset() const { return offset_; }
  bool Ok() const { return ok_; }

  void Write8(std::uint8_t value);
  void Write16(std::uint16_t value);
  void Write24(std::uint32_t value);
  void Write32(std::uint32_t value);
  void WriteBytes(std::span<const std::uint8_t> bytes);

 private:
  // The next count bytes of the buffer; empty (and a failed cursor) when they do not fit.
  std::span<std::uint8_t> Take(std::size_t count);

  std::span<std::uint8_t> buffer_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace palmdb
