// The two programs of the command line, quavette and quavette-media, run
// one main: help, the version, and the command that the first argument
// names. They differ only in the sound commands they run themselves.
//
// The commands that read sound files need FFmpeg and SDL, whose libraries
// take tens of milliseconds to load, more than listing or copying a database
// takes. So quavette runs the database commands (dump, copy, set, unpack,
// pack) itself and starts quavette-media (beside it, else where it is
// installed) for the sound commands, and quavette-media, given the table of
// sound commands, runs them all.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace cli {

struct SoundCommand {
  std::string_view name;  // a row of the table of commands with no run of its own
  int (*run)(std::span<const std::string> args);
};

// Runs the program for argv and returns its exit status. A sound command
// missing from sound is handed to quavette-media, which replaces this process.
int RunProgram(int argc, char** argv, std::span<const SoundCommand> sound);

}  // namespace cli
