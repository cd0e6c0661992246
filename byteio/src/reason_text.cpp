/*
 * Turns printf-style arguments, or a 32-bit code, into short strings.
 */
#include "byteio/reason_text.h"

#include <cstdarg>
#include <cstdio>

namespace byteio {

std::string FormatText(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // Cuts a longer result to 255 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string FourCCText(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    auto c = static_cast<unsigned char>(code >> shift);
    // One byte outside printable ASCII turns the whole code to hex: 0x41420043 gives "0x41420043",
    // not "AB".
    if (c < 0x20 || c > 0x7E) return FormatText("0x%08X", static_cast<unsigned>(code));
    text.push_back(static_cast<char>(c));
  }
  return text;
}

}  // namespace byteio
