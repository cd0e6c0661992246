// Helpers shared by the database tests: database files built byte by byte,
// a scratch folder, whole-file reads and writes, and listings caught as text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "palmdb/palm_database.h"
#include "support/test_files.h"

namespace palmdb::test {

using Bytes = std::vector<std::uint8_t>;

// Appends big-endian fields, so a test spells out a file in layout order.
class FileBytes {
 public:
  FileBytes& U8(std::uint32_t value);
  FileBytes& U16(std::uint32_t value);
  FileBytes& U24(std::uint32_t value);
  FileBytes& U32(std::uint32_t value);
  FileBytes& Text(std::string_view text);  // the characters, no terminating zero
  FileBytes& Zeros(std::size_t count);
  // A 78-byte header with the given name padded to 32 bytes and every date 0.
  FileBytes& Header(std::string_view name, std::uint16_t attributes, std::uint16_t entries,
                    std::uint32_t appInfoOffset = 0, std::uint32_t sortInfoOffset = 0,
                    std::string_view type = "TEST", std::string_view creator = "test");
  FileBytes& ResourceEntry(std::string_view type, std::uint16_t id, std::uint32_t offset);
  FileBytes& RecordEntry(std::uint32_t offset, std::uint8_t attributes, std::uint32_t uniqueId);
  std::size_t Size() const { return bytes_.size(); }
  const Bytes& Get() const { return bytes_; }

 private:
  Bytes bytes_;
};

Bytes ToBytes(std::string_view text);
Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

std::string DumpText(const PalmDatabase& db, bool dumpChunks, bool truncate);
std::string DumpBytesText(const Bytes& data, int indent, int width, int lines, bool truncate);

}  // namespace palmdb::test
