// Fuzz target for time text: any bytes are read as a time, and every time
// that text can give, or that the first four bytes spell, must read back
// from its own text unchanged. Text that the strict reader accepts must mean
// what the forgiving one reads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "timetext/time_text.h"

namespace {

void ExpectRoundTrip(std::int32_t value) {
  const std::string text = timetext::FormatTime(value);
  const std::int32_t back = timetext::ParseTime(text);
  if (back != value) {
    std::fprintf(stderr, "fuzz_timetext: %d is shown as \"%s\", which reads as %d\n", value, text.c_str(), back);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ExpectRoundTrip(timetext::ParseTime(text));
  if (const auto strict = timetext::ParseTimeStrict(text); strict && *strict != timetext::ParseTime(text)) {
    std::fprintf(stderr, "fuzz_timetext: the strict reader reads %d, the forgiving one %d\n", *strict,
                 timetext::ParseTime(text));
    std::abort();
  }
  if (size >= sizeof(std::int32_t)) {
    std::int32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    ExpectRoundTrip(value);
  }
  return 0;
}
