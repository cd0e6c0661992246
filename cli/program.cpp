#include "program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "command.h"
#include "filesafe/termination.h"
#include "interrupt.h"

#ifndef QUAVETTE_VERSION
#define QUAVETTE_VERSION "0"
#endif
// Where quavette-media is installed, from the folder quavette is installed in.
#ifndef QUAVETTE_MEDIA_FROM_BIN
#define QUAVETTE_MEDIA_FROM_BIN "."
#endif

namespace cli {

namespace {

// Replaces this process with quavette-media, with the same arguments, so
// exit status, signals and output are its own. It is looked for beside this
// program (a build tree), then where it is installed, relative to this
// program's folder (/usr/bin to /usr/libexec/quavette).
int RunInMediaProgram(char** argv) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    Error("cannot find the quavette-media program: " + error.message());
    return kExitFailure;
  }
  std::string helper = (self.parent_path() / "quavette-media").string();
  if (::access(helper.c_str(), X_OK) != 0)
    helper = (self.parent_path() / QUAVETTE_MEDIA_FROM_BIN / "quavette-media").lexically_normal().string();
  // Held across the exec, so that a signal that comes while quavette-media
  // loads waits for its handlers instead of ending it unannounced.
  filesafe::HoldTerminationSignals(true);
  ::execv(helper.c_str(), argv);
  filesafe::HoldTerminationSignals(false);
  Error("cannot start " + helper + ": " + std::strerror(errno));
  return kExitFailure;
}

}  // namespace

int RunProgram(int argc, char** argv, std::span<const SoundCommand> sound) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    PrintHelp(stderr);
    return kExitUsage;
  }
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "help") {
    PrintHelp(stdout);
    return kExitOk;
  }
  if (first == "--version") {
    std::printf("quavette %s\n", QUAVETTE_VERSION);
    return kExitOk;
  }
  const Command* command = FindCommand(first);
  if (command == nullptr) {
    Error("unknown command '" + first + "' (see quavette --help)");
    return kExitUsage;
  }
  const std::span<const std::string> rest(args.data() + 1, args.size() - 1);
  if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
    PrintCommandHelp(*command);
    return kExitOk;
  }
  auto run = command->run;
  for (const SoundCommand& s : sound) {
    if (s.name == command->name) run = s.run;
  }
  if (run == nullptr) return RunInMediaProgram(argv);
  // Before the command opens anything; the launcher held the signals back
  // until now (see RunInMediaProgram).
  if (command->writes) PrepareForWriting();
  filesafe::HoldTerminationSignals(false);
  return run(rest);
}

}  // namespace cli
