/*
 * Prints a conversion's lines on standard error, clearing the progress bar before each so that the
 * two do not mix.
 */
#include "conversion_output.h"

#include <cstdio>

#include "byteio/escape_controls.h"
#include "command.h"

namespace cli {

void TerminalOutput::Say(LineKind kind, const std::string& text) {
  bar_.Clear();
  if (kind == LineKind::Error) {
    // The qualifier is needed: a plain Error would be the member inherited from ConversionOutput,
    // which calls Say again and would recurse without end.
    cli::Error(text);
  } else {
    std::fprintf(stderr, "%s\n", byteio::EscapeControls(text).c_str());
  }
}

}  // namespace cli
