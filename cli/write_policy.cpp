#include "write_policy.h"

namespace cli {

std::string OutputRefusal(const std::string& output, const std::string& reason) {
  std::string text = output + ": " + reason;
  if (reason == filesafe::kAlreadyExists) text += filesafe::kUseForce;
  return text;
}

std::optional<std::string> OutputProblem(const std::string& output, const filesafe::OutputRules& rules) {
  if (auto reason = filesafe::CheckOutputPath(output, rules)) return OutputRefusal(output, *reason);
  return std::nullopt;
}

std::string WriteFailure(const std::string& path, const std::string& reason) {
  if (reason.starts_with(path + " ")) {
    // "PATH already exists" from a file that took the name meanwhile reads
    // as the check before the work says it.
    const std::string rest = reason.substr(path.size() + 1);
    if (rest == filesafe::kAlreadyExists) return OutputRefusal(path, rest);
    return path + ": " + rest;
  }
  return path + ": " + reason;
}

}  // namespace cli
