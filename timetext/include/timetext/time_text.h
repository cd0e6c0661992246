// Time text: how span times are shown to the user and read back from what
// the user typed. "HH:MM:SS.mmm" with hours not wrapped at 24; milliseconds
// are 32-bit signed and all arithmetic wraps like two's-complement 32-bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace timetext {

// "%02ld:%02ld:%02ld.%03ld" of hours, minutes, seconds and milliseconds, each
// part truncated toward zero with the sign of ms: -1500 -> "00:00:-1.-500".
std::string FormatTime(std::int32_t ms);

// Reads [[H:]M:]S[.mmm]; the digits after the full stop count milliseconds,
// not a fraction ("05.5" is 5005). Never fails: what is not a number counts
// as 0. ParseTime(FormatTime(x)) == x for every x.
std::int32_t ParseTime(std::string_view text);

// The length of the span from startMs to endMs: end - start as 32-bit
// arithmetic has it, so that a start after the end, or times typed far out
// of range, wrap rather than overflow. Play, Save and the command line all
// take a span's length from here.
std::int32_t SpanMs(std::int32_t startMs, std::int32_t endMs);

}  // namespace timetext
