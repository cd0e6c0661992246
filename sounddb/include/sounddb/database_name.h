// The name a sound database takes from its output path, in the handheld's
// character set, and the display name of a path that it starts from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sounddb {

// The last non-empty piece of path split at '/'; empty when there is none
// (the caller then keeps the name it had). Only '/' separates folders here:
// a backslash is an ordinary character of a file name.
std::string DisplayNameFromPath(std::string_view path);

// File names on Linux are UTF-8; the handheld reads database names in its
// Latin character set. Each character Windows-1252 lacks (and each byte of
// broken UTF-8) becomes '_'.
std::string Utf8ToWindows1252(std::string_view utf8);
// And back, for reading a name: the five bytes Windows-1252 leaves
// unassigned become U+FFFD.
std::string Windows1252ToUtf8(std::span<const std::uint8_t> bytes);

// The 256-byte name buffer of a sound database made from its output path,
// and the length n (at most 31) of the database name at its start.
struct SoundDatabaseName {
  std::array<char, 256> buffer{};
  std::size_t length = 0;

  std::string_view name() const { return {buffer.data(), length}; }
  // The name record: the name, its terminator and the 19 bytes after it.
  std::string_view record() const { return {buffer.data(), length + 20}; }
};

// Last path piece (at '/'), converted to Windows-1252, copied into the
// buffer; cut at the first ".prc" (else the first ".PRC") and at byte 31.
SoundDatabaseName MakeSoundDatabaseName(std::string_view path);

}  // namespace sounddb
