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
  // "PATH already exists" from a file that took the name meanwhile (after
  // the writer's own words, if any) reads as the check before the work says it.
  if (reason.ends_with(path + " " + std::string(filesafe::kAlreadyExists))) {
    return OutputRefusal(path, std::string(filesafe::kAlreadyExists));
  }
  if (reason.starts_with(path + " ")) return path + ": " + reason.substr(path.size() + 1);
  return path + ": " + reason;
}

}  // namespace cli
