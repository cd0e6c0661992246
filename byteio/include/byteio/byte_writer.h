// byteio: big-endian stores, a checked cursor that writes into a buffer of
// known size, and a writer that appends to a growing buffer. Header-only.
//
// The checked cursor fails softly like the reader: a write past the end does
// nothing and leaves the cursor failed, checked once at the end with Ok().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace byteio {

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

// Writes big-endian values into a buffer, never past its end.
class ByteWriter {
 public:
  explicit ByteWriter(std::span<std::uint8_t> buffer) : buffer_(buffer) {}

  std::size_t Offset() const { return offset_; }
  bool Ok() const { return ok_; }

  void Write8(std::uint8_t value) {
    if (auto out = Take(1); !out.empty()) out[0] = value;
  }
  void Write16(std::uint16_t value) {
    if (auto out = Take(2); !out.empty()) Store16Big(out.first<2>(), value);
  }
  void Write24(std::uint32_t value) {
    if (auto out = Take(3); !out.empty()) Store24Big(out.first<3>(), value);
  }
  void Write32(std::uint32_t value) {
    if (auto out = Take(4); !out.empty()) Store32Big(out.first<4>(), value);
  }
  void WriteBytes(std::span<const std::uint8_t> bytes) {
    // An empty block is a valid write of nothing, not a failure.
    if (bytes.empty()) return;
    if (auto out = Take(bytes.size()); !out.empty()) std::copy(bytes.begin(), bytes.end(), out.begin());
  }

 private:
  // The next count bytes of the buffer; empty (and a failed cursor) when they do not fit.
  std::span<std::uint8_t> Take(std::size_t count) {
    if (!ok_ || count > buffer_.size() - offset_) {
      ok_ = false;
      return {};
    }
    auto taken = buffer_.subspan(offset_, count);
    offset_ += count;
    return taken;
  }

  std::span<std::uint8_t> buffer_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

// Appends big-endian values to a buffer that grows as needed.
class ByteAppender {
 public:
  void Put8(std::uint8_t v) { bytes.push_back(v); }
  void Put16(std::uint16_t v) {
    Put8(static_cast<std::uint8_t>(v >> 8));
    Put8(static_cast<std::uint8_t>(v));
  }
  void Put32(std::uint32_t v) {
    Put16(static_cast<std::uint16_t>(v >> 16));
    Put16(static_cast<std::uint16_t>(v));
  }
  void PutBytes(std::span<const std::uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }

  std::vector<std::uint8_t> bytes;
};

}  // namespace byteio
