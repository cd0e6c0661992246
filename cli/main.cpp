// quavette: converts sound files to Palm OS sound databases and lists or
// copies any Palm database, without a window.
//
// The commands that read sound files need FFmpeg and SDL, whose libraries
// take tens of milliseconds to load, more than listing or copying a database
// takes. So this file builds two programs: quavette, which lists and copies
// databases itself and starts quavette-media (beside it) for the sound
// commands, and quavette-media (QUAVETTE_WITH_MEDIA), which runs them all.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "command.h"

#ifndef QUAVETTE_VERSION
#define QUAVETTE_VERSION "0"
#endif

#ifdef QUAVETTE_WITH_MEDIA
#define QUAVETTE_MEDIA_COMMAND(run) run
#else
#define QUAVETTE_MEDIA_COMMAND(run) nullptr  // run by quavette-media
#endif

namespace cli {

namespace {

// Adding a subcommand: write its RunX and add a row here; one that uses
// media/ goes through QUAVETTE_MEDIA_COMMAND and its source into
// quavette-media only.
constexpr std::array kCommands = {
    Command{"convert", "INPUT [-o OUTPUT] [--start TIME] [--end TIME] [--force]",
            "convert the span of a sound file into a Palm sound database (.prc)",
            QUAVETTE_MEDIA_COMMAND(RunConvert)},
    Command{"play", "INPUT [--start TIME] [--end TIME]",
            "play the span of a sound file (Ctrl-C stops)", QUAVETTE_MEDIA_COMMAND(RunPlay)},
    Command{"info", "INPUT", "show the length and sound track of a sound file",
            QUAVETTE_MEDIA_COMMAND(RunInfo)},
    Command{"dump", "[--chunks] [--truncate] FILE", "list a Palm database (.pdb, .prc, .pqa)",
            RunDump},
    Command{"copy", "SOURCE DESTINATION", "load a Palm database and write it to a new file",
            RunCopy},
};

void PrintHelp(std::FILE* out) {
  std::fprintf(out, "Usage: quavette COMMAND [ARGUMENTS]\n\nCommands:\n");
  for (const Command& c : kCommands) {
    std::fprintf(out, "  %-8.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                 static_cast<int>(c.summary.size()), c.summary.data());
  }
  std::fprintf(out,
               "\nTIME is time text, HH:MM:SS.mmm (\"1:30\" is 90 seconds; the digits after the\n"
               "full stop count milliseconds). Run 'quavette COMMAND --help' for a command's\n"
               "arguments; 'quavette --version' prints the version.\n");
}

const Command* FindCommand(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Replaces this process with quavette-media from this program's folder, with
// the same arguments, so exit status, signals and output are its own.
int RunInMediaProgram(char** argv) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    Error("cannot find the quavette-media program: " + error.message());
    return kExitFailure;
  }
  const std::string helper = (self.parent_path() / "quavette-media").string();
  ::execv(helper.c_str(), argv);
  Error("cannot start " + helper + ": " + std::strerror(errno));
  return kExitFailure;
}

}  // namespace

void Error(std::string_view text) {
  std::fprintf(stderr, "quavette: %.*s\n", static_cast<int>(text.size()), text.data());
}

int UsageError(std::string_view command, std::string_view text) {
  Error(text);
  if (const Command* c = FindCommand(command)) {
    std::fprintf(stderr, "Usage: quavette %.*s %.*s\n", static_cast<int>(c->name.size()),
                 c->name.data(), static_cast<int>(c->usage.size()), c->usage.data());
  }
  return kExitUsage;
}

}  // namespace cli

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    cli::PrintHelp(stderr);
    return cli::kExitUsage;
  }
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "help") {
    cli::PrintHelp(stdout);
    return cli::kExitOk;
  }
  if (first == "--version") {
    std::printf("quavette %s\n", QUAVETTE_VERSION);
    return cli::kExitOk;
  }
  const cli::Command* command = cli::FindCommand(first);
  if (command == nullptr) {
    cli::Error("unknown command '" + first + "' (see quavette --help)");
    return cli::kExitUsage;
  }
  const std::span<const std::string> rest(args.data() + 1, args.size() - 1);
  if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
    std::printf("Usage: quavette %.*s %.*s\n  %.*s\n", static_cast<int>(command->name.size()),
                command->name.data(), static_cast<int>(command->usage.size()), command->usage.data(),
                static_cast<int>(command->summary.size()), command->summary.data());
    return cli::kExitOk;
  }
  if (command->run == nullptr) return cli::RunInMediaProgram(argv);
  return command->run(rest);
}
