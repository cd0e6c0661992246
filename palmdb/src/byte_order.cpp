/*
 * Moves the ByteReader and ByteWriter cursors over their spans and swaps bytes in place. Typed
 * reads go through ReadBytes and typed writes through Take, so each cursor has one bounds check.
 * Nothing here sets ok_ back to true after a failure.
 */
#include "byte_order.h"

#include <algorithm>

#include "palmdb/palm_database.h"

namespace palmdb {

void ByteReader::Seek(std::size_t offset) {
  // An offset equal to the size is accepted: it leaves nothing to read.
  if (offset > bytes_.size()) {
    ok_ = false;
    return;
  }
  offset_ = offset;
}

std::span<const std::uint8_t> ByteReader::ReadBytes(std::size_t count) {
  // Subtracting cannot wrap, since offset_ never exceeds the size; offset_ + count could. With 10
  // bytes and offset_ 8, Read32 fails and offset_ stays 8.
  if (!ok_ || count > bytes_.size() - offset_) {
    ok_ = false;
    return {};
  }
  auto taken = bytes_.subspan(offset_, count);
  offset_ += count;
  return taken;
}

std::uint8_t ByteReader::Read8() {
  auto bytes = ReadBytes(1);
  return bytes.empty() ? 0 : bytes[0];
}

std::uint16_t ByteReader::Read16() {
  auto bytes = ReadBytes(2);
  return bytes.empty() ? 0 : Load16Big(bytes.first<2>());
}

std::uint32_t ByteReader::Read24() {
  auto bytes = ReadBytes(3);
  return bytes.empty() ? 0 : Load24Big(bytes.first<3>());
}

std::uint32_t ByteReader::Read32() {
  auto bytes = ReadBytes(4);
  return bytes.empty() ? 0 : Load32Big(bytes.first<4>());
}

std::span<std::uint8_t> ByteWriter::Take(std::size_t count) {
  // A value that does not fit whole is not written at all.
  if (!ok_ || count > buffer_.size() - offset_) {
    ok_ = false;
    return {};
  }
  auto taken = buffer_.subspan(offset_, count);
  offset_ += count;
  return taken;
}

void ByteWriter::Write8(std::uint8_t value) {
  if (auto out = Take(1); !out.empty()) out[0] = value;
}

void ByteWriter::Write16(std::uint16_t value) {
  if (auto out = Take(2); !out.empty()) Store16Big(out.first<2>(), value);
}

void ByteWriter::Write24(std::uint32_t value) {
  if (auto out = Take(3); !out.empty()) Store24Big(out.first<3>(), value);
}

void ByteWriter::Write32(std::uint32_t value) {
  if (auto out = Take(4); !out.empty()) Store32Big(out.first<4>(), value);
}

void ByteWriter::WriteBytes(std::span<const std::uint8_t> bytes) {
  // An empty block is a valid write of nothing, not a failure.
  if (bytes.empty()) return;
  if (auto out = Take(bytes.size()); !out.empty()) std::copy(bytes.begin(), bytes.end(), out.begin());
}

// The shift works on a promoted int: 0x1234 gives 0x123412, and the cast keeps 0x3412.
void Swap16(std::uint16_t& value) { value = static_cast<std::uint16_t>((value >> 8) | (value << 8)); }

void Swap32(std::uint32_t& value) {
  value = ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
          ((value & 0xFF000000u) >> 24);
}

}  // namespace palmdb
