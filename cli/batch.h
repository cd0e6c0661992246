// Converting several sound files in one command. Each input is converted by
// a child process of its own (a fork of this program calling the single-file
// conversion, ConvertFile, so the sound libraries are loaded once), at most
// `jobs` at a time, so every promise of a single conversion holds per file:
// no replacement without --force, replacement only once complete, nothing
// left behind when interrupted. This module owns the children, the results
// they send back (job_result.h), the batch's progress bar and its summary.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "soundexport/level.h"
#include "span_options.h"

namespace cli {

// The most jobs a batch runs at once; each is a process that decodes sound.
inline constexpr int kMaxJobs = 64;

// The number of processors this process may run on (at least 1, at most kMaxJobs).
int DefaultJobs();

// The threads a job starts with: the cores shared by the jobs that run at
// once, `jobs` of them while `left` inputs (this job's among them) have not
// started, fewer at the end; at least 1. The last jobs take the cores that
// the jobs finishing beside them are about to give back.
unsigned JobThreads(std::size_t cores, std::size_t jobs, std::size_t left);

// The number of jobs that text asks for; nullopt unless it is a whole number
// from 1 to kMaxJobs, written in plain digits.
std::optional<int> ReadJobs(std::string_view text);

struct BatchItem {
  std::string input;
  std::string output;  // FOLDER/NAME.prc
};

// Each input with its output in folder, by the default output name rule.
// When an input gets no name by that rule, or two inputs would make one
// output, or an output would be one of the inputs (compared as files, so
// through links too), clash says so (naming both) and nullopt is returned.
std::optional<std::vector<BatchItem>> PlanBatch(const std::vector<std::string>& inputs, const std::string& folder,
                                                std::string& clash);

struct BatchOptions {
  int jobs = 1;
  bool force = false;
  SpanOptions span;  // for each file, as read from the command line
  soundexport::LevelRequest level;
};

// Runs the batch and returns the exit status: 0 when every file was
// converted, 1 when any failed, 128 + the signal when interrupted.
int RunBatch(const std::vector<BatchItem>& items, const BatchOptions& options);

}  // namespace cli
