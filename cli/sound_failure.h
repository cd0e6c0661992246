// How the commands that read sound (convert, info, play) say that a sound
// failed: "PATH: what: why", what being the result code's sentence and why
// the reason the media layer gave, when it gave one.
#pragma once

#include <string>

#include "media/result_codes.h"

namespace cli {

// "PATH: what: why" (or "PATH: what" when there is no reason).
std::string SoundFailureText(const std::string& path, const media::MediaError& error);

// Prints SoundFailureText as an error ("quavette: PATH: what: why").
void SoundFailure(const std::string& path, const media::MediaError& error);

}  // namespace cli
