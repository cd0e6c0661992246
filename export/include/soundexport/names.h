// Names derived from paths: the display name of a chosen file and the
// default output name offered for it. The database name of a sound database
// is sounddb's (sounddb/database_name.h).
#pragma once

#include <string>
#include <string_view>

#include "sounddb/database_name.h"

namespace soundexport {

using sounddb::DisplayNameFromPath;

// The first piece of a display name split at '.', leading dots skipped:
// "My Song.mp3" -> "My Song", "a.b.wav" -> "a", "..." -> "".
std::string JustName(std::string_view displayName);

// The name a sound of this display name is saved under unless the user
// gives another: its JustName and ".prc" ("My Song.mp3" -> "My Song.prc").
std::string DefaultOutputName(std::string_view displayName);

}  // namespace soundexport
