/*
 * Checks the text form of times against fixed tables and by round trips: formatting is tested by
 * itself, then the lenient and the strict reader are run on its output. The strict reader is also
 * held to the lenient one's answer on texts it accepts. Random times come from generators with
 * fixed seeds, so a repeated run tries the same values. The last test takes span lengths to the
 * 32-bit limits.
 */
#include "timetext/time_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>

using timetext::FormatTime;
using timetext::ParseTime;
using timetext::ParseTimeStrict;
using timetext::SpanMs;

// Each part carries its own sign, so -500 shows a minus only in the milliseconds, where it makes
// that part four characters wide.
TEST(FormatTime, WritesHoursMinutesSecondsMillis) {
  const struct {
    std::int32_t ms;
    const char* text;
  } cases[] = {
      {0, "00:00:00.000"},
      {3723456, "01:02:03.456"},
      {360000000, "100:00:00.000"},
      {-500, "00:00:00.-500"},
      {-1500, "00:00:-1.-500"},
      {std::numeric_limits<std::int32_t>::max(), "596:31:23.647"},
      {std::numeric_limits<std::int32_t>::min(), "-596:-31:-23.-648"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTime(c.ms), c.text) << c.ms;
}

TEST(ParseTime, ReadsTheTextAsTyped) {
  // A sign belongs to its own part: "-1.500" is -1000 + 500 = -500. In "1:2:3:4" the seconds part
  // is "3:4", which reads as 3, yet a stop after the 4 still supplies milliseconds.
  const struct {
    const char* text;
    std::int32_t ms;
  } cases[] = {
      {"00:00:05.5", 5005},       // digits after the stop count milliseconds
      {".5", 5},
      {"90", 90000},
      {"1:30", 90000},
      {"1.5:30", 90000},          // a stop before the seconds part is ignored
      {"1:2:3:4", 3723000},
      {"1:2:3:4.5", 3723005},
      {"00:75:00.000", 4500000},  // parts are not range-checked
      {"", 0},
      {"abc", 0},
      {"-1.500", -500},
      {"  +7 ", 7000},
      {"00:00:09", 9000},
      {"99:00:00", 356400000},
      {"4294967297", 1000},  // a digit run past 32 bits wraps: 2^32 + 1 -> 1 second
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTime(c.text), c.ms) << '"' << c.text << '"';
}

// Negative times survive because the signed parts add back up: "00:00:-1.-500" gives -1000 - 500.
TEST(ParseTime, ReadsBackEveryFormattedValue) {
  const std::int32_t edges[] = {0, 1, -1, 999, -999, 1000, -1000, 59999, 3599999, -3600001,
                                std::numeric_limits<std::int32_t>::max(),
                                std::numeric_limits<std::int32_t>::min()};
  for (std::int32_t x : edges) EXPECT_EQ(ParseTime(FormatTime(x)), x) << x;

  std::mt19937 rng(1234);
  std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
  for (int i = 0; i < 100000; ++i) {
    const std::int32_t x = any(rng);
    ASSERT_EQ(ParseTime(FormatTime(x)), x) << x;
  }
}

// Milliseconds above 999 carry over, so "5.1234" is 6234, and leading zeros do not make a number
// too large.
TEST(ParseTimeStrict, ReadsWholeTimesAsParseTimeDoes) {
  const char* const texts[] = {
      "1:30", "90", "05.5", "00:00:05.5", "0", "1:2:3.45", "00:75:00.000", "5.1234", "000000000000000000001",
      "596:31:23.647", "2147483.647", "35791:23.647",
  };
  for (const char* text : texts) {
    const std::optional<std::int32_t> ms = ParseTimeStrict(text);
    // Must stop here on nullopt, since the next line dereferences the result.
    ASSERT_TRUE(ms.has_value()) << '"' << text << '"';
    EXPECT_EQ(*ms, ParseTime(text)) << '"' << text << '"';
  }
  EXPECT_EQ(ParseTimeStrict("05.5"), 5005);
  EXPECT_EQ(ParseTimeStrict("1:30"), 90000);
  EXPECT_EQ(ParseTimeStrict("596:31:23.647"), std::numeric_limits<std::int32_t>::max());
}

// The limit has to be checked before any wrapping: 4294968 seconds would wrap to a
// harmless-looking 704 ms.
TEST(ParseTimeStrict, RefusesTextThatDoesNotReadAsAWhole) {
  const char* const texts[] = {
      "", "abc", "1e3", "-0:01", "+5", " 5", "5 ", "1:2:3:4", "1:", ":30", "1::30", "5.", ".5",
      "1.5:30", "5.5.5", "5.-1", "0x10", "1,5",
      // beyond 32-bit signed milliseconds
      "4294968", "597:00:00", "596:31:23.648", "2147483.648", "2147483647", "0.2147483648",
      "99999999999999999999999", "1:99999999999999999999:00",
  };
  for (const char* text : texts) EXPECT_EQ(ParseTimeStrict(text), std::nullopt) << '"' << text << '"';
}

// Starts at zero because the strict reader refuses the minus signs of negative times.
TEST(ParseTimeStrict, ReadsBackEveryFormattedTimeFromZeroUp) {
  const std::int32_t edges[] = {0, 1, 999, 1000, 59999, 3599999, std::numeric_limits<std::int32_t>::max()};
  for (std::int32_t x : edges) EXPECT_EQ(ParseTimeStrict(FormatTime(x)), x) << x;
  std::mt19937 rng(4321);
  std::uniform_int_distribution<std::int32_t> any(0, std::numeric_limits<std::int32_t>::max());
  for (int i = 0; i < 100000; ++i) {
    const std::int32_t x = any(rng);
    ASSERT_EQ(ParseTimeStrict(FormatTime(x)), x) << x;
  }
}

// From kMin to kMax is 2^32 - 1, which wraps to -1; from -1 to kMax is 2^31, which wraps to kMin.
TEST(SpanMs, WrapsLike32BitArithmetic) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    std::int32_t start, end, span;
  } cases[] = {
      {0, 0, 0},      {1000, 3500, 2500}, {3500, 1000, -2500},
      {-1000, 1000, 2000}, {kMin, kMax, -1}, {kMax, kMin, 1},
      {-1, kMax, kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(SpanMs(c.start, c.end), c.span) << c.start << " to " << c.end;
}
