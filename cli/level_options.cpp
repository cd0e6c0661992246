#include "level_options.h"

#include <algorithm>
#include <charconv>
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
    level = {n.rule, *value};
    ++given;
  }
  if (given > 1) {
    UsageError(command, "--normalize, --loudness and --gain each set the level: give one of them");
    return std::nullopt;
  }
  return level;
}

}  // namespace cli
