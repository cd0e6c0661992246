// The span that convert and play take from --start and --end: the texts are
// read strictly (a typo is a usage error, never a silent 0), then the span is
// fitted to the sound once its length is known.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "args.h"
#include "command.h"

namespace cli {

struct SpanOptions {
  std::optional<std::int32_t> startMs;
  std::optional<std::int32_t> endMs;
};

// Reads --start and --end. On a text that is not a time, prints a usage error
// for command that quotes it and returns nullopt.
std::optional<SpanOptions> ReadSpanOptions(std::string_view command, const ParsedArgs& parsed);

struct Span {
  std::int32_t startMs = 0;
  std::int32_t endMs = 0;
};

// The span of a sound of lengthMs: the whole sound, as it stands, unless the
// options narrow it. An end past the sound is cut to its end, with a note
// said through error; a start at or past the end of the sound, not before
// the end, or a span (once cut) under 1/600 s, which selects nothing in
// movie time (media::JudgeSpan), says an error naming the span and path and
// returns nullopt. error takes the text of a line that the program prints after
// "quavette: "; by default it is printed so on standard error.
std::optional<Span> FitSpan(
    const SpanOptions& options, std::int32_t lengthMs, const std::string& path,
    const std::function<void(const std::string&)>& error = [](const std::string& text) { Error(text); });

}  // namespace cli
