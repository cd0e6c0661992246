/*
 * Turns a display name into a suggested output name: "..my.song.wav" becomes "my.prc".
 */
#include "soundexport/names.h"

namespace soundexport {

std::string JustName(std::string_view displayName) {
  const std::size_t start = displayName.find_first_not_of('.');
  // Empty or nothing but dots: the suggestion is then just ".prc".
  if (start == std::string_view::npos) return {};
  const std::size_t end = displayName.find('.', start);
  return std::string(displayName.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string DefaultOutputName(std::string_view displayName) { return JustName(displayName) + ".prc"; }

}  // namespace soundexport
