#include "timetext/time_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>

namespace timetext {

std::string FormatTime(std::int32_t ms) { return FormatLength(ms); }

std::string FormatLength(std::int64_t ms) {
  // Division and remainder by positive constants cannot overflow, even for
  // the most negative value.
  const long long hours = ms / 3600000;
  const long long minutes = (ms / 60000) % 60;
  const long long seconds = (ms / 1000) % 60;
  const long long millis = ms % 1000;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%03lld", hours, minutes, seconds, millis);
  return buffer;
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The number at the start of text: white space, an optional sign, then the
// decimal digits up to the first other character. Digits beyond what 32 bits
// hold wrap, as everything else here does.
std::uint32_t NumberAt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  }
  return negative ? 0u - value : value;
}

std::string_view After(std::string_view text, std::size_t pos) {
  return pos == std::string_view::npos ? std::string_view{} : text.substr(pos + 1);
}

}  // namespace

std::int32_t ParseTime(std::string_view text) {
  std::uint32_t hours = 0;
  std::uint32_t minutes = 0;
  std::string_view secondsPart = text;

  const std::size_t firstColon = text.find(':');
  if (firstColon != std::string_view::npos) {
    const std::size_t secondColon = text.find(':', firstColon + 1);
    if (secondColon != std::string_view::npos) {
      hours = NumberAt(text);
      minutes = NumberAt(After(text, firstColon));
      secondsPart = After(text, secondColon);
    } else {
      minutes = NumberAt(text);
      secondsPart = After(text, firstColon);
    }
  }
  const std::uint32_t seconds = NumberAt(secondsPart);
  const std::size_t stop = secondsPart.find('.');
  const std::uint32_t millis = stop == std::string_view::npos ? 0u : NumberAt(After(secondsPart, stop));

  const std::uint32_t total = hours * 3600000u + minutes * 60000u + millis + seconds * 1000u;
  return static_cast<std::int32_t>(total);  // modular conversion (C++20)
}

namespace {

constexpr std::int64_t kMaxMs = std::numeric_limits<std::int32_t>::max();

// A run of one or more decimal digits that is the whole of text, held at
// kMaxMs + 1 once it grows past what any time can hold, so that a long run
// cannot overflow and still reads as too large.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(value * 10 + (c - '0'), kMaxMs + 1);
  }
  return value;
}

}  // namespace

std::optional<std::int32_t> ParseTimeStrict(std::string_view text) {
  std::string_view seconds = text;
  std::string_view millis;
  bool hasMillis = false;
  if (const std::size_t stop = text.find('.'); stop != std::string_view::npos) {
    seconds = text.substr(0, stop);
    millis = text.substr(stop + 1);
    hasMillis = true;
  }
  // The fields before the stop, read from the last: seconds, minutes, hours.
  constexpr std::int64_t kUnits[] = {1000, 60000, 3600000};
  std::int64_t total = 0;
  std::size_t field = 0;
  for (;;) {
    if (field == std::size(kUnits)) return std::nullopt;  // a fourth field
    const std::size_t colon = seconds.rfind(':');
    const std::string_view digits = colon == std::string_view::npos ? seconds : seconds.substr(colon + 1);
    const std::optional<std::int64_t> value = WholeNumber(digits);
    if (!value) return std::nullopt;
    total += *value * kUnits[field];
    if (total > kMaxMs) return std::nullopt;
    ++field;
    if (colon == std::string_view::npos) break;
    seconds = seconds.substr(0, colon);
  }
  if (hasMillis) {
    const std::optional<std::int64_t> value = WholeNumber(millis);
    if (!value) return std::nullopt;
    total += *value;
    if (total > kMaxMs) return std::nullopt;
  }
  return static_cast<std::int32_t>(total);
}

std::int32_t SpanMs(std::int32_t startMs, std::int32_t endMs) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(endMs) - static_cast<std::uint32_t>(startMs));
}

}  // namespace timetext
