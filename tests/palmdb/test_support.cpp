/*
 * Builds Palm database files in memory for the tests, moves whole files between memory and disk,
 * and turns stream output into strings. The builder's calls all append to one byte vector and
 * return the builder, so the order of the calls is the layout of the file. Nothing goes back to
 * fill in an offset or a count: the caller works these out beforehand.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace palmdb::test {

// Keeps only the low 8 bits, which lets the wider writers pass values on unmasked: U16(0x1F4)
// appends 01 and then F4.
FileBytes& FileBytes::U8(std::uint32_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value));
  return *this;
}
FileBytes& FileBytes::U16(std::uint32_t value) { return U8(value >> 8).U8(value); }
FileBytes& FileBytes::U24(std::uint32_t value) { return U8(value >> 16).U16(value); }
FileBytes& FileBytes::U32(std::uint32_t value) { return U16(value >> 16).U16(value); }

FileBytes& FileBytes::Text(std::string_view text) {
  for (char c : text) U8(static_cast<unsigned char>(c));
  return *this;
}

FileBytes& FileBytes::Zeros(std::size_t count) {
  bytes_.insert(bytes_.end(), count, 0);
  return *this;
}

FileBytes& FileBytes::Header(std::string_view name, std::uint16_t attributes, std::uint16_t entries,
                             std::uint32_t appInfoOffset, std::uint32_t sortInfoOffset, std::string_view type,
                             std::string_view creator) {
  // The name may have at most 32 bytes, since the subtraction is unsigned and would wrap round for
  // a longer one. A name of exactly 32 gets no zero after it.
  Text(name).Zeros(32 - name.size());
  U16(attributes).U16(1);                // attributes, version
  U32(0).U32(0).U32(0).U32(0);           // dates, modification number
  U32(appInfoOffset).U32(sortInfoOffset);
  // Neither code is padded, so each has to be four characters for the header to come to 78 bytes.
  Text(type).Text(creator);
  U32(0).U32(0);                         // unique id seed, next record list id
  return U16(entries);
}

FileBytes& FileBytes::ResourceEntry(std::string_view type, std::uint16_t id, std::uint32_t offset) {
  return Text(type).U16(id).U32(offset);
}

FileBytes& FileBytes::RecordEntry(std::uint32_t offset, std::uint8_t attributes, std::uint32_t uniqueId) {
  return U32(offset).U8(attributes).U24(uniqueId);
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty result, just as an empty file does.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr) << path;
  if (!bytes.empty()) {
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
  }
  std::fclose(out);
}

namespace {

// Runs write with a stream whose text is returned.
template <typename Write>
std::string Capture(Write write) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  write(stream);
  // The buffer and size are valid only after a flush or close, so the stream is closed before the
  // text is copied. The buffer comes from malloc and is freed here.
  std::fclose(stream);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

}  // namespace

std::string DumpText(const PalmDatabase& db, bool dumpChunks, bool truncate) {
  return Capture([&](std::FILE* out) { db.Dump(out, dumpChunks, truncate); });
}

std::string DumpBytesText(const Bytes& data, int indent, int width, int lines, bool truncate) {
  return Capture([&](std::FILE* out) { DumpBytes(out, data, indent, width, lines, truncate); });
}

}  // namespace palmdb::test
