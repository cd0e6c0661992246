/*
 * Writes the sound held in a Palm database out as a WAVE file. The output name is settled as far
 * as the arguments allow before the database is read, and the output path is checked only after
 * the sound has been read.
 */
#include <string>

#include "args.h"
#include "command.h"
#include "filesafe/atomic_write.h"
#include "sounddb/sound_database.h"
#include "soundexport/names.h"
#include "write_policy.h"

namespace cli {

int RunExtract(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {"--force"}, {"-o", "--output"}, error);
  if (!parsed) return UsageError("extract", error);
  if (parsed->positional.size() != 1) return UsageError("extract", "extract takes one DATABASE");
  // With both spellings given, the value of -o is the one used.
  const std::optional<std::string> output = parsed->Option("-o") ? parsed->Option("-o") : parsed->Option("--output");
  const std::string& input = parsed->positional[0];
  const bool force = parsed->Has("--force");

  const std::string stem = soundexport::JustName(soundexport::DisplayNameFromPath(input));
  // An empty stem matters only without -o, since the name would then be just ".wav".
  if (!output && stem.empty()) {
    return UsageError("extract", input + ": " + std::string(kNoOutputName) + "; give one with -o");
  }

  const auto sound = sounddb::ReadSoundDatabase(input);
  if (!sound) {
    Error(input + ": " + sound.error());
    return kExitFailure;
  }
  // By the name rule of convert: "Ring Tone.v2.prc" gives "Ring Tone.wav".
  const std::string path = output.value_or(stem + ".wav");
  if (const auto refused = OutputProblem(path, filesafe::OutputRules::ReadingFiles(
                                                    force, {&input, 1}, "the database being extracted"))) {
    Error(*refused);
    return kExitFailure;
  }

  // Keep is passed again although OutputProblem has already looked: a file may appear at the path
  // between that check and this write.
  const auto written = filesafe::WriteFileAtomically(
      path, sound->wave, filesafe::TempFileMethod::Anonymous,
      force ? filesafe::ExistingFile::Replace : filesafe::ExistingFile::Keep);
  if (!written) {
    Error(WriteFailure(path, written.error()));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace cli
