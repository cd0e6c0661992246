/*
 * Checks a chosen span against the sound, works out the size of the database it would make, and
 * words the result as one line. ReadSpan fills a SpanReadout from the checked times, and
 * ReadoutText turns that into text plus a flag that is true when the span is refused.
 */
#include "converterapp/span_readout.h"

#include <utility>

#include "soundexport/names.h"
#include "soundexport/save_messages.h"
#include "sounddb/sound_database.h"
#include "sounddb/sound_prc.h"
#include "timetext/time_text.h"

namespace converterapp {

namespace {

QString Time(std::int32_t ms) { return QString::fromStdString(timetext::FormatTime(ms)); }

}  // namespace

// Returns the first objection, or nullopt for a usable span. The save command's own check goes
// first and its wording wins. Both limits are inclusive: a start of 0 and an end equal to lengthMs
// pass here.
std::optional<std::string> SpanCheck(std::int32_t startMs, std::int32_t endMs, std::int32_t lengthMs) {
  if (auto refused = soundexport::SpanProblemText(startMs, endMs, lengthMs)) return refused;
  const auto time = [](std::int32_t ms) { return timetext::FormatTime(ms); };
  if (startMs < 0) {
    return "The selection starts before the beginning of the sound: Start is " + time(startMs) + ".";
  }
  if (endMs > lengthMs) {
    return "The selection ends after the end of the sound: End is " + time(endMs) + ", the sound ends at " +
           time(lengthMs) + ".";
  }
  return std::nullopt;
}

SpanReadout ReadSpan(const media::SoundFacts& facts, std::int32_t startMs, std::int32_t endMs,
                     const std::string& outputName) {
  SpanReadout readout;
  readout.spanMs = timetext::SpanMs(startMs, endMs);
  // A refused span returns early, with only spanMs and the problem filled in, so the size
  // arithmetic never sees times outside the sound.
  if (std::optional<std::string> problem = SpanCheck(startMs, endMs, facts.lengthMs)) {
    readout.problem = std::move(*problem);
    return readout;
  }
  readout.waveBytes = media::SpanWaveBytes(facts, startMs, readout.spanMs);
  readout.tooLong = readout.waveBytes > sounddb::kMaxWaveBytes;
  const sounddb::SoundPrcSize size = sounddb::SoundPrcSizeFor(readout.waveBytes, outputName);
  readout.fileBytes = size.fileBytes;
  readout.slices = size.slices;
  return readout;
}

std::string DatabaseNamePath(const std::string& displayName, const std::optional<std::string>& savedPath) {
  if (savedPath) return *savedPath;
  return soundexport::DefaultOutputName(displayName);
}

// A problem outranks tooLong, since the sizes were not computed then. ReadSpan does not set
// endsFaded; a caller that fades the ends sets it before calling this.
ReadoutLine ReadoutText(const SpanReadout& readout) {
  const QString longest = QStringLiteral("\nThe longest span that fits: %1.").arg(Time(LongestSpanMs()));
  if (!readout.problem.empty()) return {QString::fromStdString(readout.problem), true};
  if (readout.tooLong) {
    return {QStringLiteral("Span %1 is too long for a sound database.").arg(Time(readout.spanMs)) + longest, true};
  }
  const QString faded = readout.endsFaded ? QStringLiteral(", faded") : QString();
  return {QStringLiteral("Span %1: %2 bytes in %3 %4%5.")
                  .arg(Time(readout.spanMs), GroupedNumber(readout.fileBytes), QString::number(readout.slices),
                       readout.slices == 1 ? QStringLiteral("slice") : QStringLiteral("slices"), faded) +
              longest,
          false};
}

// Works from the right, so an inserted comma never shifts the positions still to come: 1234567
// gets commas at 4 and then 1, giving 1,234,567. With three digits or fewer the loop does not run.
QString GroupedNumber(std::uint64_t value) {
  QString digits = QString::number(value);
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return digits;
}

}  // namespace converterapp
