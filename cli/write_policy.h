// The command line's words for the file-safety policy (filesafe/file_policy.h):
// each refusal and each failed write said one way by every command.
#pragma once

#include <string>

#include "filesafe/file_policy.h"

namespace cli {

// "OUTPUT: reason", with how to replace it when the reason is that it exists.
std::string OutputRefusal(const std::string& output, const std::string& reason);

// Why output may not be written under rules, as OutputRefusal says it;
// nullopt when it may.
std::optional<std::string> OutputProblem(const std::string& output, const filesafe::OutputRules& rules);

// A failed write of path in one line that names it once: the writer's
// reason may start with the path itself ("PATH already exists").
std::string WriteFailure(const std::string& path, const std::string& reason);

}  // namespace cli
