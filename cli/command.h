// The subcommands of the quavette command line. Each takes the arguments
// after its name and returns the process's exit status: 0 success,
// 1 failure, 2 usage error.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Why the default output name rule (the input's name up to its first dot)
// gives an input no name (its name is dots alone, as "..." is): the text
// that follows "INPUT: ".
inline constexpr std::string_view kNoOutputName = "the name up to its first dot is empty, so the output has no name";

struct Command {
  std::string_view name;
  std::string_view usage;    // arguments, as shown by --help
  std::string_view summary;  // one line
  std::string_view help;     // every option and what the command does, for COMMAND --help
  int (*run)(std::span<const std::string> args);  // null: a sound command (see program.h)
  bool writes = false;  // writes files: its termination handlers go in place before anything else
};

int RunDump(std::span<const std::string> args);
int RunCopy(std::span<const std::string> args);
int RunSet(std::span<const std::string> args);
int RunUnpack(std::span<const std::string> args);
int RunPack(std::span<const std::string> args);
int RunConvert(std::span<const std::string> args);
int RunInfo(std::span<const std::string> args);
int RunPlay(std::span<const std::string> args);
int RunExtract(std::span<const std::string> args);

// The command of that name in the table of commands, or nullptr.
const Command* FindCommand(std::string_view name);
// The list of commands, for quavette --help (on out).
void PrintHelp(std::FILE* out);
// A command's usage and help, for quavette COMMAND --help (on standard output).
void PrintCommandHelp(const Command& command);

// Prints "quavette: <text>" on standard error, as one line: the text's control
// bytes (a line break too) are shown as \xHH escapes, since it echoes file
// names and arguments. A message of several lines is printed line by line.
void Error(std::string_view text);
// Prints a usage error for the command and returns kExitUsage.
int UsageError(std::string_view command, std::string_view text);

}  // namespace cli
