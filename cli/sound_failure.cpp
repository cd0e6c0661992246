/*
 * Builds the failure line separately from printing it, so text returned and text printed always
 * match.
 */
#include "sound_failure.h"

#include "command.h"

namespace cli {

std::string SoundFailureText(const std::string& path, const media::MediaError& error) {
  return path + ": " + media::Describe(error);
}

void SoundFailure(const std::string& path, const media::MediaError& error) { Error(SoundFailureText(path, error)); }

}  // namespace cli
