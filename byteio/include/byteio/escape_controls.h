// byteio: text shown with its control bytes escaped, so that a name read from
// a file or given as an argument can be printed without ever steering the
// terminal that shows it. Header-only.
//
// Bytes 0x00 to 0x1F and 0x7F, and the C1 controls as UTF-8 encodes them
// (0xC2 followed by 0x80 to 0x9F), become \xHH, byte by byte, in lower-case
// hex. Everything else passes as it is: printable ASCII, other UTF-8, and
// bytes that are not UTF-8 at all. A backslash is not escaped, so the text
// cannot be read back; it is for showing, never for parsing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "byteio/hex_text.h"

namespace byteio {

inline std::string EscapeControls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  const auto escape = [&shown](unsigned char byte) {
    shown += "\\x";
    shown += kHexDigits[byte >> 4];
    shown += kHexDigits[byte & 0x0F];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
    } else if (byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
      escape(byte);  // U+0080 to U+009F
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      shown += text[i];
    }
  }
  return shown;
}

}  // namespace byteio
