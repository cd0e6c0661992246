#include "level_options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "command.h"

namespace cli {

namespace {

// A decimal number that is the whole text and lies within [low, high]: an
// optional sign, digits with at most one full stop among or around them, and
// nothing else. Spaces, exponents, hexadecimal, "inf" and "nan" are refused,
// as time text refuses them. Read the same in every locale.
std::optional<double> ReadNumber(std::string_view text, double low, double high) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  const std::size_t stop = digits.find('.');
  const std::string_view whole = digits.substr(0, stop);
  const std::string_view fraction = stop == std::string_view::npos ? std::string_view{} : digits.substr(stop + 1);
  const auto allDigits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!allDigits(whole) || !allDigits(fraction)) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (text[0] == '-') value = -value;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A whole number of milliseconds that is the whole text, digits alone (no
// sign, spaces, full stop or exponent), within [0, kMaxFadeMs].
std::optional<std::int32_t> ReadFadeMs(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value > soundexport::kMaxFadeMs) return std::nullopt;
  return value;
}

}  // namespace

std::optional<soundexport::LevelRequest> ReadLevelOptions(std::string_view command, const ParsedArgs& parsed) {
  using soundexport::LevelRule;
  soundexport::LevelRequest level;
  int given = 0;
  if (parsed.Has("--normalize")) {
    level.rule = LevelRule::Normalize;
    ++given;
  }
  const struct {
    const char* name;
    LevelRule rule;
    double low, high;
    const char* unit;
  } numbers[] = {
      {"--loudness", LevelRule::Loudness, -70.0, 0.0, "LUFS"},
      {"--gain", LevelRule::Gain, -60.0, 60.0, "dB"},
  };
  for (const auto& n : numbers) {
    const std::optional<std::string> text = parsed.Option(n.name);
    if (!text) continue;
    const std::optional<double> value = ReadNumber(*text, n.low, n.high);
    if (!value) {
      UsageError(command, std::string(n.name) + " '" + *text + "' is not a number of " + n.unit + " from " +
                              std::to_string(static_cast<int>(n.low)) + " to " +
                              std::to_string(static_cast<int>(n.high)));
      return std::nullopt;
    }
    level.rule = n.rule;
    level.value = *value;
    ++given;
  }
  if (given > 1) {
    UsageError(command, "--normalize, --loudness and --gain each set the level: give one of them");
    return std::nullopt;
  }
  const struct {
    const char* name;
    std::int32_t soundexport::FadeRequest::*ms;
  } fades[] = {{"--fade-in", &soundexport::FadeRequest::inMs}, {"--fade-out", &soundexport::FadeRequest::outMs}};
  for (const auto& f : fades) {
    const std::optional<std::string> text = parsed.Option(f.name);
    if (!text) continue;
    const std::optional<std::int32_t> ms = ReadFadeMs(*text);
    if (!ms) {
      UsageError(command, std::string(f.name) + " '" + *text + "' is not a whole number of milliseconds from 0 to " +
                              std::to_string(soundexport::kMaxFadeMs));
      return std::nullopt;
    }
    level.fade.*f.ms = *ms;
  }
  return level;
}

}  // namespace cli
