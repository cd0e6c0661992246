// The level options of convert and play --as-saved: --normalize, --loudness
// LUFS and --gain DB, read strictly (a number as a whole, within its range),
// at most one; and the fades of the span's ends, --fade-in MS and --fade-out
// MS, whole milliseconds from 0 to 10000.
#pragma once

#include <optional>
#include <string_view>

#include "args.h"
#include "soundexport/level.h"

namespace cli {

// The level and the fades asked for (Keep and none when none is given); nullopt after printing a
// usage error for command that quotes the offending text.
std::optional<soundexport::LevelRequest> ReadLevelOptions(std::string_view command, const ParsedArgs& parsed);

}  // namespace cli
