// Text shown with its control bytes escaped: a table of texts, then every
// pair of bytes, none of which may leave a control byte behind.
#include <gtest/gtest.h>

#include <string>

#include "byteio/escape_controls.h"

namespace {

TEST(EscapeControls, ShowsControlBytesAsHexEscapes) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"Door Bell ~!", "Door Bell ~!"},
      {"\x1b]0;pwned\x07", "\\x1b]0;pwned\\x07"},
      {std::string("\x00\x01\x1f\x7f\n\t\r", 7), "\\x00\\x01\\x1f\\x7f\\x0a\\x09\\x0d"},
      // C1 controls as UTF-8, the first and the last, and CSI that starts a sequence.
      {"\xc2\x80.\xc2\x9b" "31m.\xc2\x9f", "\\xc2\\x80.\\xc2\\x9b31m.\\xc2\\x9f"},
      // Other UTF-8 passes, U+00A0 right after the C1 range too.
      {"caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
      // Bytes that are not UTF-8 pass as they are: a lone 0x9B, a cut 0xC2,
      // 0xC2 before a control byte (escaped on its own).
      {"\xe9 \x9b \xc2", "\xe9 \x9b \xc2"},
      {"\xc2\x1b[0m", "\xc2\\x1b[0m"},
      // A backslash is left alone, so an escape already shown stays as it is.
      {"\\x1b", "\\x1b"},
  };
  for (const auto& c : cases) EXPECT_EQ(byteio::EscapeControls(c.text), c.shown) << c.shown;
}

TEST(EscapeControls, NoPairOfBytesLeavesAControlBehind) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string text = {static_cast<char>(first), static_cast<char>(second)};
      const std::string shown = byteio::EscapeControls(text);
      for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        ASSERT_FALSE(byte < 0x20 || byte == 0x7F) << first << " " << second;
        ASSERT_FALSE(byte == 0xC2 && i + 1 < shown.size() && (static_cast<unsigned char>(shown[i + 1]) & 0xE0) == 0x80)
            << first << " " << second;
      }
      // Shown text is shown as it is: the batch shows again what a job showed.
      ASSERT_EQ(byteio::EscapeControls(shown), shown) << first << " " << second;
    }
  }
}

}  // namespace
