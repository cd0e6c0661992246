// JSON text for the command line's --json output: a string value written so
// that any file name survives as valid JSON. File names on Linux are bytes,
// not necessarily UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// bytes as a quoted JSON string: quotes, backslashes and control characters
// escaped, well-formed UTF-8 kept as it is, and each byte that is not part of
// well-formed UTF-8 written as U+FFFD, since JSON text has no way to carry it.
std::string JsonString(std::string_view bytes);

}  // namespace cli
