// JSON text for the command line's --json output, made by a JSON library so
// that it is valid whatever the values hold. File names on Linux are bytes,
// not necessarily UTF-8.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace cli {

// Keys keep the order they were added in, so the output reads as documented.
using Json = nlohmann::ordered_json;

// value as one line of JSON text, without the line break. A string's bytes
// that are not well-formed UTF-8 become U+FFFD, since JSON text has no way
// to carry them; this never throws.
std::string JsonLine(const Json& value);

}  // namespace cli
