// Time text: how span times are shown to the user and read back from what
// the user typed. "HH:MM:SS.mmm" with hours not wrapped at 24; milliseconds
// are 32-bit signed and all arithmetic wraps like two's-complement 32-bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace timetext {

// "%02ld:%02ld:%02ld.%03ld" of hours, minutes, seconds and milliseconds, each
// part truncated toward zero with the sign of ms: -1500 -> "00:00:-1.-500".
std::string FormatTime(std::int32_t ms);
// The same for a length beyond what 32 bits hold, such as a sound's
// measured in 64 bits: FormatLength(x) == FormatTime(x) for every 32-bit x.
std::string FormatLength(std::int64_t ms);

// Reads [[H:]M:]S[.mmm]; the digits after the full stop count milliseconds,
// not a fraction ("05.5" is 5005). Never fails: what is not a number counts
// as 0. ParseTime(FormatTime(x)) == x for every x.
std::int32_t ParseTime(std::string_view text);

// Reads the same [[H:]M:]S[.mmm] with the same meaning, but only text that
// reads as a whole: one to three fields of decimal digits split by colons,
// and after the last an optional full stop with at least one digit. No sign,
// no white space, nothing else. nullopt for any other text, or for a time
// beyond what 32-bit signed milliseconds hold. For text it accepts,
// ParseTimeStrict(text) == ParseTime(text), and it reads back FormatTime(x)
// for every x >= 0.
std::optional<std::int32_t> ParseTimeStrict(std::string_view text);

// The length of the span from startMs to endMs: end - start as 32-bit
// arithmetic has it, so that a start after the end, or times typed far out
// of range, wrap rather than overflow. Play, Save and the command line all
// take a span's length from here.
std::int32_t SpanMs(std::int32_t startMs, std::int32_t endMs);

}  // namespace timetext
