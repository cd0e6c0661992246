/*
 * Derives the name buffer of a sound database from its output path, and converts text between
 * UTF-8 and Windows-1252. MakeSoundDatabaseName takes the last path piece, converts it, copies it
 * into a zeroed buffer and cuts it there. Both conversions share one table for bytes 0x80 to 0x9F,
 * and neither reports failure: what cannot be converted is replaced.
 */
#include "sounddb/database_name.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sounddb {

std::string DisplayNameFromPath(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find('/', start);
    const std::size_t stop = end == std::string_view::npos ? path.size() : end;
    // Empty pieces never overwrite the last one found, so "/music/song.prc/" still gives
    // "song.prc".
    if (stop > start) last = path.substr(start, stop - start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::string(last);
}

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five it leaves undefined.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char ToWindows1252(std::uint32_t cp) {
  // U+0080 to U+009F match nothing in the table and become '_', while U+20AC, its first entry,
  // becomes 0x80.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (std::size_t i = 0; i < 32; ++i) {
    if (kHighControls[i] != 0 && kHighControls[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '_';
}

}  // namespace

std::string Windows1252ToUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    std::uint32_t c = b;
    if (b >= 0x80 && b < 0xA0) c = kHighControls[b - 0x80] != 0 ? kHighControls[b - 0x80] : 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes are enough, as no value here exceeds 0xFFFD.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if (b0 < 0x80) {
      len = 1, cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, cp = b0 & 0x07u, min = 0x10000;
    }
    // The length is checked first, so the loop cannot read past the end.
    bool valid = len != 0 && i + len <= utf8.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto b = static_cast<unsigned char>(utf8[i + k]);
      valid = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    // Overlong forms are refused: C0 AF decodes to 0x2F, below the two-byte minimum of 0x80. So
    // are surrogates.
    if (valid && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      out.push_back('_');  // one replacement per broken byte
      ++i;
      continue;
    }
    out.push_back(ToWindows1252(cp));
    i += len;
  }
  return out;
}

SoundDatabaseName MakeSoundDatabaseName(std::string_view path) {
  SoundDatabaseName result;
  auto& buf = result.buffer;
  const std::string piece = Utf8ToWindows1252(DisplayNameFromPath(path));
  std::memcpy(buf.data(), piece.data(), std::min(piece.size(), buf.size()));

  // The search spans the whole buffer, since a piece of 256 bytes or more leaves no terminator.
  const std::string_view whole(buf.data(), buf.size());
  std::size_t cut = whole.find(".prc");
  if (cut == std::string_view::npos) cut = whole.find(".PRC");
  // Only one byte is cleared: "song.prc" becomes "song", a zero, then "prc", which record() still
  // includes.
  if (cut != std::string_view::npos) buf[cut] = '\0';
  buf[31] = '\0';

  result.length = std::strlen(buf.data());  // at most 31: byte 31 is zero
  return result;
}

}  // namespace sounddb
