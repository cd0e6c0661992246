// Converting one file, as convert does with a single INPUT and as each job
// of a batch does (in a process of its own), from options already read and
// checked.
#pragma once

#include <optional>
#include <string>

#include "conversion_output.h"
#include "soundexport/level.h"
#include "span_options.h"

namespace cli {

struct ConvertJob {
  std::string input;
  std::optional<std::string> output;  // -o; by default the input's name, in folder
  std::string folder;                 // empty: the current folder
  SpanOptions span;
  soundexport::LevelRequest level;
  bool force = false;
};

// Converts the job's span of its input into a sound database and returns
// the exit status (0 converted, 1 not); every line it says goes to out.
int ConvertFile(const ConvertJob& job, ConversionOutput& out);

}  // namespace cli
