/*
 * Sorts arguments in one pass, left to right, into flags, options with values and positionals, and
 * stops at the first error without a result. Names are kept as typed, so a short and a long
 * spelling are separate entries that the caller must join.
 */
#include "args.h"

#include <algorithm>

namespace cli {

std::optional<std::string> ParsedArgs::Option(const std::string& name) const {
  const auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

std::optional<ParsedArgs> ParseArgs(std::span<const std::string> args,
                                    std::initializer_list<const char*> flags,
                                    std::initializer_list<const char*> valued, std::string& error) {
  const auto in = [](std::initializer_list<const char*> list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const char* s) { return name == s; });
  };
  ParsedArgs parsed;
  bool onlyPositional = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" are positional too.
    if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Splits at the first '=', so "--gain=a=b" has the value "a=b"; "-o=x" is not split and fails
    // to match "-o".
    if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // A flag given a value, as "--force=1", falls through to the error.
    if (in(flags, name) && !value) {
      parsed.flags.insert(name);
    } else if (in(valued, name)) {
      if (!value) {
        if (i + 1 >= args.size()) {
          error = "option " + name + " needs a value";
          return std::nullopt;
        }
        // Takes the next argument whatever it looks like, even "--".
        value = args[++i];
      }
      // Given twice, an option would leave it to its order which one counts.
      if (!parsed.options.emplace(name, *value).second) {
        error = "option " + name + " is given twice";
        return std::nullopt;
      }
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  return parsed;
}

}  // namespace cli
