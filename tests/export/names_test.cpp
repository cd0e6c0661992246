/*
 * Tables of paths and expected strings pin down how a file path is reduced to a display name, a
 * short name, and a sound database name with its record bytes. JustName starts from a display
 * name, while MakeSoundDatabaseName takes the whole path. The conversion to Windows-1252 is also
 * checked alone, on malformed input.
 */
#include "soundexport/names.h"

#include <gtest/gtest.h>

#include <string>

using namespace soundexport;
using sounddb::MakeSoundDatabaseName;
using sounddb::SoundDatabaseName;
using sounddb::Utf8ToWindows1252;

TEST(Names, DisplayNameIsTheLastNonEmptyPiece) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/home/ann/Music/My Song.mp3", "My Song.mp3"},
      {"/music//Take.1.aif//", "Take.1.aif"},
      // A backslash is part of a name, never a folder separator.
      {"mixed/dir\\file.wav", "dir\\file.wav"},
      {"q\"uo\\te.wav", "q\"uo\\te.wav"},
      {"C:\\Sounds\\", "C:\\Sounds\\"},
      {"plain.wav", "plain.wav"},
      {"///", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayNameFromPath(c.path), c.name) << c.path;
}

// Empty pieces are skipped, so ".hidden.wav" gives "hidden", while "..." has no other piece and
// gives an empty string.
TEST(Names, JustNameIsTheFirstDotPiece) {
  const struct {
    const char* display;
    const char* just;
  } cases[] = {
      {"My Song.mp3", "My Song"}, {"a.b.wav", "a"}, {"Take.1.aif", "Take"}, {"noext", "noext"},
      {".hidden.wav", "hidden"},  {"...", ""},      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JustName(c.display), c.just) << c.display;
}

TEST(Names, SoundDatabaseNameAndRecord) {
  // Too long for the 31-byte name: byte 31, the 'v', gives way to a zero, yet bytes 32 to 39 still
  // follow in the record.
  const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  const struct {
    std::string path;
    std::string name;
    // Literals holding a zero byte need an explicit length, or the string would end there.
    std::string record;  // the wavn bytes
  } cases[] = {
      {"Hello.prc", "Hello", std::string("Hello\0prc", 9) + std::string(16, '\0')},
      {"x\\y\\Song.prc", "x\\y\\Song", std::string("x\\y\\Song\0prc", 12) + std::string(16, '\0')},
      {"/home/ann/My Song.prc", "My Song", std::string("My Song\0prc", 11) + std::string(16, '\0')},
      {"Loop.PRC", "Loop", std::string("Loop\0PRC", 8) + std::string(16, '\0')},
      {"Loop.Prc", "Loop.Prc", "Loop.Prc" + std::string(20, '\0')},
      {"take.prc.prc", "take", std::string("take\0prc.prc", 12) + std::string(12, '\0')},
      {forty + ".prc", forty.substr(0, 31),
       forty.substr(0, 31) + '\0' + forty.substr(32, 8) + '\0' + "prc" + std::string(7, '\0')},
      {".prc", "", std::string("\0prc", 4) + std::string(16, '\0')},
      // UTF-8 names become the handheld's Latin bytes before the 31-byte cut.
      {"Caf\xC3\xA9.prc", "Caf\xE9", std::string("Caf\xE9\0prc", 8) + std::string(16, '\0')},
      {"\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC.prc", "__ \x80",
       std::string("__ \x80\0prc", 8) + std::string(16, '\0')},
  };
  for (const auto& c : cases) {
    const SoundDatabaseName n = MakeSoundDatabaseName(c.path);
    EXPECT_EQ(n.name(), c.name) << c.path;
    EXPECT_EQ(n.record(), c.record) << c.path;
    // The forty-character case meets the bound exactly: 31 + 1 + 8 + 1 + 3 + 7 = 51.
    EXPECT_LE(n.record().size(), 51u);
  }
}

TEST(Names, BrokenUtf8BecomesUnderscores) {
  // The literal is split because \xFFb would be read as one hex escape; the C3 lacks its
  // continuation byte.
  EXPECT_EQ(Utf8ToWindows1252("a\xFF" "b\xC3"), "a_b_");
  EXPECT_EQ(Utf8ToWindows1252("\xC0\xAF"), "__");  // overlong form of '/'
  EXPECT_EQ(Utf8ToWindows1252("\xE2\x80\x94"), "\x97");
}
