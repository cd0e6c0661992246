#include "span_options.h"

#include <limits>

#include "command.h"
#include "media/span_rules.h"
#include "timetext/time_text.h"

namespace cli {

namespace {

bool ReadTime(std::string_view command, const ParsedArgs& parsed, const std::string& name,
              std::optional<std::int32_t>& ms) {
  const std::optional<std::string> text = parsed.Option(name);
  if (!text) return true;
  ms = timetext::ParseTimeStrict(*text);
  if (ms) return true;
  UsageError(command, name + " '" + *text + "' is not a time: write HH:MM:SS.mmm, from 0 up to " +
                          timetext::FormatTime(std::numeric_limits<std::int32_t>::max()));
  return false;
}

}  // namespace

std::optional<SpanOptions> ReadSpanOptions(std::string_view command, const ParsedArgs& parsed) {
  SpanOptions options;
  if (!ReadTime(command, parsed, "--start", options.startMs)) return std::nullopt;
  if (!ReadTime(command, parsed, "--end", options.endMs)) return std::nullopt;
  return options;
}

std::optional<Span> FitSpan(const SpanOptions& options, std::int32_t lengthMs, const std::string& path,
                            const std::function<void(const std::string&)>& error) {
  using timetext::FormatTime;
  Span span{options.startMs.value_or(0), options.endMs.value_or(lengthMs)};
  // Without options the span is the whole sound, taken as it stands, as the
  // dialog takes it when a file is loaded.
  if (!options.startMs && !options.endMs) return span;
  // An end past the sound is no fault: it is cut to the sound, and the span
  // so cut is the one judged, since it is the one converted or played (999
  // ms to 5 s of a 1 s sound keeps 1 ms, empty in movie time). Whether it
  // starts past the end does not depend on the cut, and is said of the span
  // as given.
  const bool pastEnd = span.endMs > lengthMs;
  const Span fitted{span.startMs, pastEnd ? lengthMs : span.endMs};
  const media::SpanFault fault = media::JudgeSpan(fitted.startMs, fitted.endMs, lengthMs);
  if (fault == media::SpanFault::StartsPastEnd) {
    error(path + ": the span " + FormatTime(span.startMs) + " to " + FormatTime(span.endMs) +
          " starts at or past the end of the sound, " + FormatTime(lengthMs));
    return std::nullopt;
  }
  if (pastEnd) {
    std::string note = "note: ";
    note.append(path).append(": --end ").append(FormatTime(span.endMs));
    error(note.append(" is past the end of the sound, so the span ends at ").append(FormatTime(lengthMs)));
  }
  if (fault == media::SpanFault::Empty || fault == media::SpanFault::Inverted) {
    // A start before its end that still selects nothing: under one unit of
    // movie time.
    error(path + ": the span " + FormatTime(fitted.startMs) + " to " + FormatTime(fitted.endMs) + " is empty: " +
          (fitted.startMs < fitted.endMs ? "it is shorter than 1/600 s, the step in which times are taken"
                                         : "its start must come before its end"));
    return std::nullopt;
  }
  return fitted;
}

}  // namespace cli
