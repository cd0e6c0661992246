#include "level_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "command.h"

namespace cli {

namespace {

// A decimal number that is the whole text and lies within [low, high].
std::optional<double> ReadNumber(const std::string& text, double low, double high) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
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
