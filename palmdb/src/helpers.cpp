// Free helpers: four-character codes, packed unique ids, dates and the
// case-blind comparison used for file extensions.
#include <cctype>
#include <ctime>

#include "byteio/byte_reader.h"
#include "byteio/byte_writer.h"
#include "palmdb/palm_database.h"

namespace palmdb {

std::optional<std::uint32_t> FourCharToCode(std::string_view text) {
  // A shorter text is refused rather than read past its end.
  if (text.size() < 4) return std::nullopt;
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < 4; ++i) code = (code << 8) | static_cast<std::uint8_t>(text[i]);
  return code;
}

std::string CodeToFourChar(std::uint32_t code) {
  std::string text(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) text[i] = static_cast<char>(code >> (24 - 8 * i));
  return text;
}

std::array<std::uint8_t, 3> PackUniqueId(std::uint32_t id) {
  std::array<std::uint8_t, 3> packed{};
  byteio::Store24Big(packed, id);
  return packed;
}

std::uint32_t UnpackUniqueId(const std::array<std::uint8_t, 3>& packed) { return byteio::Load24Big(packed); }

PalmTime PalmTimeNow() { return UnixToPalmTime(static_cast<std::uint32_t>(std::time(nullptr))); }

PalmTime UnixToPalmTime(std::uint32_t t) { return t + kPalmEpochOffset; }

std::uint32_t PalmTimeToUnix(PalmTime t) { return t - kPalmEpochOffset; }

int CompareNoCase(std::string_view a, std::string_view b) {
  // Compares as C texts would: a view ends at its size or at its first zero
  // byte, whichever comes first; the walk ends at a's end.
  for (std::size_t i = 0; i <= a.size(); ++i) {
    const char ca = i < a.size() ? a[i] : '\0';
    const char cb = i < b.size() ? b[i] : '\0';
    const auto la = static_cast<signed char>(std::tolower(static_cast<unsigned char>(ca)));
    const auto lb = static_cast<signed char>(std::tolower(static_cast<unsigned char>(cb)));
    if (la != lb) return la > lb ? 1 : -1;
    if (ca == '\0') break;
  }
  return 0;
}

void Swap16(std::uint16_t& value) { value = static_cast<std::uint16_t>((value >> 8) | (value << 8)); }

void Swap32(std::uint32_t& value) {
  value = ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
          ((value & 0xFF000000u) >> 24);
}

}  // namespace palmdb
