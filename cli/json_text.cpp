#include "json_text.h"

namespace cli {

std::string JsonLine(const Json& value) {
  // Replacing bad bytes is what keeps dump() from throwing on a file name
  // that is not UTF-8; UTF-8 that is well formed is written as it is.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace cli
