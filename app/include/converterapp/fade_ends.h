// "Fade the ends": whether Save and Hear as saved fade the span in over its
// first 10 ms and out over its last, so that a span cut in the middle of a
// note does not click on the handheld. The choice is kept in the program's
// settings between runs; it is off until the user turns it on.
#pragma once

#include <cstdint>

#include "soundexport/fade.h"

namespace converterapp {

inline constexpr std::int32_t kFadeEndsMs = 10;

// The fades of both ends when on, none when off.
soundexport::FadeRequest FadeEnds(bool on);

// The choice last kept; false when none was.
bool FadeEndsRemembered();
void RememberFadeEnds(bool on);

}  // namespace converterapp
