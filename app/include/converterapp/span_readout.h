// The readout under the waveform: what Save would make of the span as it
// stands, worked out with the functions Save itself uses (the span rule, the
// export's sample count, the database layout), so that the figures shown are
// the figures written.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "media/sound_movie.h"
#include "soundexport/save_messages.h"

namespace converterapp {

struct SpanReadout {
  std::int32_t spanMs = 0;     // End - Start, as Save takes it
  std::uint64_t waveBytes = 0;  // of the exported WAVE file; 0 when nothing would be exported
  std::uint64_t fileBytes = 0;  // of the sound database
  std::uint64_t slices = 0;
  bool tooLong = false;  // more than a sound database holds: Save refuses it
  // Why the span is not a span of the sound (SpanCheck); empty when it is.
  std::string problem;
  // Save fades the span's ends (the check box under the band says by how
  // much: the length line has no room for it at the dialog's width).
  bool endsFaded = false;
};

// Why the span [startMs, endMs) of a sound of lengthMs is not a span of the
// sound: Save's own refusal first (empty, a span under 1/600 s too,
// inverted, starting at or past the end), in Save's words; then a start
// before the sound's beginning or an end past its end, which Save cuts away,
// so that no figure is shown for time the sound does not have. nullopt for a
// span that lies within the sound. The band shades only such a span.
std::optional<std::string> SpanCheck(std::int32_t startMs, std::int32_t endMs, std::int32_t lengthMs);

// The span [startMs, endMs) of the sound described by facts, saved under
// outputName (DatabaseNamePath: it sets the database's name and so its
// size).
SpanReadout ReadSpan(const media::SoundFacts& facts, std::int32_t startMs, std::int32_t endMs,
                     const std::string& outputName);

// The path whose file name gives the database its name, and so its size:
// the path last saved to when there is one, else the name Save offers for a
// sound shown as displayName.
std::string DatabaseNamePath(const std::string& displayName, const std::optional<std::string>& savedPath);

// The longest span that fits a sound database, in milliseconds.
using soundexport::LongestSpanMs;

// What the band shows under the waveform: the span's figures (and the fade
// of its ends, when Save fades them), or why Save would refuse it (a
// warning), then the longest span that fits.
struct ReadoutLine {
  QString text;
  bool warning = false;
};
ReadoutLine ReadoutText(const SpanReadout& readout);

// 1234567 as "1,234,567".
QString GroupedNumber(std::uint64_t value);

}  // namespace converterapp
