// Reading JSON text from a file that a person may have edited by hand, or
// that was made to do harm: the command line reads such files (pack's
// header.json) only when they are shaped as a file of ours can be.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "json_text.h"

namespace cli {

// Arrays and objects within one another, at most; files of ours hold two.
inline constexpr int kMaxJsonDepth = 64;

// bytes as one JSON value; a discarded value (as nlohmann's own parse gives
// without exceptions) when the bytes are not JSON text. Refused with the
// reason, before any value is built: arrays and objects nested deeper than
// kMaxJsonDepth (text nested without end would exhaust the stack of the
// code that walks it), and an object that names a key twice (the last would
// silently win over an edit made to the first).
std::expected<Json, std::string> ParseEditedJson(std::span<const std::uint8_t> bytes);

}  // namespace cli
