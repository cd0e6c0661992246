#include "conversion_output.h"

#include <cstdio>

#include "command.h"

namespace cli {

void TerminalOutput::Say(LineKind kind, const std::string& text) {
  bar_.Clear();
  if (kind == LineKind::Error) {
    cli::Error(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

}  // namespace cli
