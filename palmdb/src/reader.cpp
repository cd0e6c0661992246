// Reading a database file image. The image is a span over the whole file;
// every offset the file claims is checked against it before any byte is
// read, so a hostile file can make the load fail but never read outside it.
#include <cstdio>

#include "byte_order.h"
#include "database_state.h"
#include "file_io.h"
#include "file_layout.h"

namespace palmdb {
namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

std::string Num(std::uint64_t value) { return std::to_string(value); }

// A block (app info or sort info) runs from its offset to the start of what
// follows it; the file stores no lengths.
std::expected<std::vector<std::uint8_t>, std::string> ReadBlock(std::span<const std::uint8_t> file,
                                                                std::string_view what, std::uint32_t offset,
                                                                std::uint64_t end) {
  if (offset > file.size()) {
    return std::unexpected(std::string(what) + " block at " + Hex(offset) + " lies beyond the end of the file (" +
                           Num(file.size()) + " bytes)");
  }
  if (end < offset) {
    return std::unexpected(std::string(what) + " block at " + Hex(offset) +
                           " ends before it starts (next section at " + Hex(static_cast<std::uint32_t>(end)) + ")");
  }
  if (end > file.size()) {
    return std::unexpected(std::string(what) + " block at " + Hex(offset) + " runs past the end of the file (" +
                           Num(file.size()) + " bytes)");
  }
  if (end == offset) return std::unexpected(std::string(what) + " block at " + Hex(offset) + " has no bytes");
  const auto bytes = file.subspan(offset, static_cast<std::size_t>(end - offset));
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::uint32_t EntryOffset(const PalmChunk& chunk, PalmDatabaseKind kind) {
  return kind == PalmDatabaseKind::Resource ? chunk.resourceEntry.localOffset : chunk.recordEntry.localOffset;
}

}  // namespace

std::expected<DatabaseContent, std::string> ParseDatabase(std::span<const std::uint8_t> file,
                                                          PalmDatabaseKind kind) {
  if (file.size() < kHeaderSize) {
    return std::unexpected("file is shorter than a database header (" + Num(file.size()) + " of " + Num(kHeaderSize) + " bytes)");
  }
  const std::size_t entrySize = EntrySize(kind);
  if (entrySize == 0) return std::unexpected(std::string("unknown database kind"));

  DatabaseContent content;
  ByteReader in(file);
  content.header = ReadHeader(in);
  const std::uint32_t count = content.header.numberOfEntries;  // at most 65535 by its width

  // Checked by division-free subtraction before the table is allocated, so a
  // claimed count never allocates more than the file could describe.
  if (count > (file.size() - kHeaderSize) / entrySize) {
    return std::unexpected("entry list of " + Num(count) + " entries runs past the end of the file (" + Num(file.size()) +
                           " bytes)");
  }
  content.chunks.resize(count);
  for (auto& chunk : content.chunks) {
    if (kind == PalmDatabaseKind::Resource) {
      chunk.resourceEntry = ReadResourceEntry(in);
    } else {
      chunk.recordEntry = ReadRecordEntry(in);
    }
  }
  if (!in.Ok()) return std::unexpected(std::string("entry list runs past the end of the file"));

  const std::uint64_t firstChunk = count != 0 ? EntryOffset(content.chunks.front(), kind) : file.size();
  const auto& header = content.header;
  if (header.appInfoOffset != 0) {
    const std::uint64_t end = header.sortInfoOffset != 0 ? header.sortInfoOffset : firstChunk;
    auto block = ReadBlock(file, "app info", header.appInfoOffset, end);
    if (!block) return std::unexpected(block.error());
    content.appInfo = std::move(*block);
  }
  if (header.sortInfoOffset != 0) {
    auto block = ReadBlock(file, "sort info", header.sortInfoOffset, firstChunk);
    if (!block) return std::unexpected(block.error());
    content.sortInfo = std::move(*block);
  }

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t start = EntryOffset(content.chunks[i], kind);
    const std::uint64_t end = i + 1 < count ? EntryOffset(content.chunks[i + 1], kind) : file.size();
    if (i + 1 == count && start > file.size()) {
      return std::unexpected("entry " + Num(i) + " starts at " + Hex(start) + ", beyond the end of the file (" +
                             Num(file.size()) + " bytes)");
    }
    if (end < start) {
      return std::unexpected("entry " + Num(i + 1) + " starts at " + Hex(static_cast<std::uint32_t>(end)) + ", before entry " +
                             Num(i) + " at " + Hex(start));
    }
    // Offsets ascend and the last one lies within the file, so every chunk
    // does; the check stays as the one guard of the read below.
    if (end > file.size()) {
      return std::unexpected("entry " + Num(i) + " runs past the end of the file");
    }
    const auto bytes = file.subspan(start, static_cast<std::size_t>(end - start));
    content.chunks[i].data.assign(bytes.begin(), bytes.end());
  }
  return content;
}

PalmDatabaseKind DetectDatabaseKind(const std::string& path) {
  auto header = ReadFilePrefix(path, kHeaderSize);
  if (!header) return PalmDatabaseKind::Unknown;
  ByteReader in(*header);
  const auto fields = ReadHeader(in);
  if (!in.Ok()) return PalmDatabaseKind::Unknown;
  return (fields.attributes & dmHdrAttrResDB) != 0 ? PalmDatabaseKind::Resource : PalmDatabaseKind::Record;
}

}  // namespace palmdb
