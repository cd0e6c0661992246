// What the user is told of a save, in the words both front ends show: the
// dialog in a message box under its own caption, the command line as a line
// followed by the detail. Also the longest span that fits a sound database,
// which the messages and the dialog's readout name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "soundexport/save_pipeline.h"

namespace soundexport {

// The longest span a sound database holds, in milliseconds: (63,940,000 -
// 44) / 2 samples at 11025 Hz, 00:48:19.771.
std::int32_t LongestSpanMs();

// The message for how a save ended; nullopt where the user is shown none (a
// still image, a file that is no movie, no output chosen, an empty export,
// a stop).
std::optional<std::string> SaveMessageText(const SaveResult& result);

// Why the span [startMs, endMs) of a sound of lengthMs cannot be saved, named
// in the message: the fault media::JudgeSpan finds. nullopt for a span that
// can be saved.
std::optional<std::string> SpanProblemText(std::int32_t startMs, std::int32_t endMs, std::int32_t lengthMs);

// Why frames sample frames at rate Hz, too few to make one sample at 11025
// Hz, are not saved: "1 frame at 44100 Hz makes no sample at 11025 Hz".
std::string NoSampleReason(std::int64_t frames, std::int32_t rate);

}  // namespace soundexport
