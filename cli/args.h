// A small parser for a subcommand's arguments: flags, options with a value
// (as "--name VALUE" or "--name=VALUE") and positional arguments.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace cli {

struct ParsedArgs {
  std::set<std::string> flags;
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;

  bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
  std::optional<std::string> Option(const std::string& name) const;
};

// flags and valued name the accepted options (with their dashes). On an
// unknown option, a missing value or an option with a value given twice,
// error says what is wrong.
std::optional<ParsedArgs> ParseArgs(std::span<const std::string> args,
                                    std::initializer_list<const char*> flags,
                                    std::initializer_list<const char*> valued, std::string& error);

}  // namespace cli
