// quavette-media: every quavette command, the sound commands too; quavette
// starts it for those (see program.h).
#include <array>

#include "command.h"
#include "program.h"

namespace {

constexpr std::array<cli::SoundCommand, 4> kSoundCommands = {{
    {"convert", cli::RunConvert},
    {"play", cli::RunPlay},
    {"extract", cli::RunExtract},
    {"info", cli::RunInfo},
}};

}  // namespace

int main(int argc, char** argv) { return cli::RunProgram(argc, argv, kSoundCommands); }
