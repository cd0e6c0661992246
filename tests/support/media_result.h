// How the tests read the results of the media layer: the code of a result,
// with its value moved out and its reason kept, so that a test looks at codes
// and reasons the way it always has.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "media/result_codes.h"

namespace media {

// Failure messages of the tests show the code and the reason.
inline void PrintTo(const MediaError& error, std::ostream* out) {
  *out << error.code << (error.why.empty() ? "" : " (" + error.why + ")");
}

}  // namespace media

namespace testsupport {

// The result's code; its value goes to out (emptied on failure, as the media
// layer's out-parameters were) and its reason, if why is given, to why.
template <class T>
media::OSErr Take(media::MediaResult<T> result, T& out, std::string* why = nullptr) {
  if (why != nullptr) why->clear();
  if (!result) {
    out = T{};
    if (why != nullptr) *why = std::move(result.error().why);
    return result.error().code;
  }
  out = std::move(*result);
  return media::noErr;
}

// The code of a result without a value; its reason, if why is given, to why.
inline media::OSErr Code(media::MediaError error, std::string* why = nullptr) {
  if (why != nullptr) *why = std::move(error.why);
  return error.code;
}

}  // namespace testsupport
