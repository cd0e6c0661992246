// What a batch's job hands back to the batch on a pipe: the lines its
// conversion said, in order, framed in bytes so that nothing is read back
// from text. The frame is "QVJ1", a 32-bit count of lines, then for each
// line a byte for its kind, a 32-bit length and its bytes; numbers are
// big-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "conversion_output.h"

namespace cli {

std::vector<std::uint8_t> EncodeJobResult(const std::vector<OutputLine>& lines);

// The lines of a whole frame; nullopt when the bytes are not exactly one
// frame (cut short, an unknown kind, bytes left over).
std::optional<std::vector<OutputLine>> DecodeJobResult(std::span<const std::uint8_t> bytes);

}  // namespace cli
