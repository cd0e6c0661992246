// Where one file's conversion says what became of it. Run alone, convert
// prints each line on standard error as it comes, under a progress bar;
// run as a job of a batch, the lines are kept and handed to the batch,
// which shows them under the input's name (see batch.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "progress_bar.h"

namespace cli {

enum class LineKind : std::uint8_t {
  Error = 1,    // the program's own line: "quavette: <text>" when printed alone
  Message = 2,  // the save pipeline's message, printed as it stands
};

struct OutputLine {
  LineKind kind = LineKind::Error;
  std::string text;

  bool operator==(const OutputLine&) const = default;
};

class ConversionOutput {
 public:
  virtual ~ConversionOutput() = default;
  virtual void Say(LineKind kind, const std::string& text) = 0;
  // The share of the conversion done, from 0 to 1.
  virtual void Progress(double fraction) = 0;

  void Error(const std::string& text) { Say(LineKind::Error, text); }
};

// Prints on standard error, with the progress bar on a terminal.
class TerminalOutput final : public ConversionOutput {
 public:
  void Say(LineKind kind, const std::string& text) override;
  void Progress(double fraction) override { bar_.ShowFraction(fraction); }

 private:
  ProgressBar bar_;
};

// Keeps the lines, in order; no progress.
class CollectedOutput final : public ConversionOutput {
 public:
  void Say(LineKind kind, const std::string& text) override { lines_.push_back({kind, text}); }
  void Progress(double) override {}
  const std::vector<OutputLine>& Lines() const { return lines_; }

 private:
  std::vector<OutputLine> lines_;
};

}  // namespace cli
