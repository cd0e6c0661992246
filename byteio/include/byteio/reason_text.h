// byteio: short texts for the reasons a file is refused: printf-style
// formatting into a std::string, and four-character codes shown as text.
#pragma once

#include <cstdint>
#include <string>

namespace byteio {

// printf into a string; the compiler checks the arguments against the format.
[[gnu::format(printf, 1, 2)]] std::string FormatText(const char* format, ...);

// 'snd ' or, for codes that are not printable, 0x736E6420.
std::string FourCCText(std::uint32_t code);

}  // namespace byteio
