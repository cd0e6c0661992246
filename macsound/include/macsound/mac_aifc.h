// macsound: a classic Mac sound wrapped as an in-memory AIFF-C file, so that
// a general-purpose decoder reads it without knowing 'snd ' resources.
#pragma once

#include <cstdint>
#include <vector>

#include "macsound/mac_sound.h"

namespace macsound {

// An AIFF-C file holding the sound as it is (FORM AIFC with FVER, COMM and
// SSND), which FFmpeg's aiff demuxer reads. The COMM frame count of MACE and
// IMA4 counts packets, as that demuxer expects; the rate is the exact rate
// as an 80-bit extended float.
std::vector<std::uint8_t> WrapAsAifc(const MacSound& sound);

}  // namespace macsound
