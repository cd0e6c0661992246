#include "timetext/time_text.h"

#include <cstdio>

namespace timetext {

std::string FormatTime(std::int32_t ms) {
  // Division and remainder by positive constants cannot overflow, even for
  // the most negative value.
  const long hours = ms / 3600000;
  const long minutes = (ms / 60000) % 60;
  const long seconds = (ms / 1000) % 60;
  const long millis = ms % 1000;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%02ld.%03ld", hours, minutes, seconds, millis);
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

std::int32_t SpanMs(std::int32_t startMs, std::int32_t endMs) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(endMs) - static_cast<std::uint32_t>(startMs));
}

}  // namespace timetext
