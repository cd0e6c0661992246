// Reading a database from a file image in memory or straight from a file.
// Every offset the file claims is checked against the file's size before any
// byte is read or any block allocated, so a hostile file can make the load
// fail but never read outside the file or allocate more than it holds.
#include <algorithm>
#include <array>
#include <cstdio>

#include "byteio/byte_reader.h"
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

// The bytes of a file image in memory, read as a file is read.
class ImageSource {
 public:
  explicit ImageSource(std::span<const std::uint8_t> image) : image_(image) {}
  std::uint64_t Size() const { return image_.size(); }
  std::expected<void, std::string> ReadAt(std::uint64_t offset,
                                          std::span<const std::span<std::uint8_t>> buffers) const {
    for (const auto& buffer : buffers) {
      if (offset > image_.size() || buffer.size() > image_.size() - offset) {
        return std::unexpected(std::string("read past the end of the image"));
      }
      std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
      offset += buffer.size();
    }
    return {};
  }

 private:
  std::span<const std::uint8_t> image_;
};

template <typename Source>
std::expected<void, std::string> ReadInto(const Source& source, std::uint64_t offset, std::span<std::uint8_t> buffer) {
  const std::span<std::uint8_t> buffers[] = {buffer};
  return source.ReadAt(offset, buffers);
}

// A block (app info or sort info) runs from its offset to the start of what
// follows it; the file stores no lengths.
template <typename Source>
std::expected<std::vector<std::uint8_t>, std::string> ReadBlock(const Source& source, std::string_view what,
                                                                std::uint32_t offset, std::uint64_t end) {
  const std::uint64_t size = source.Size();
  if (offset > size) {
    return std::unexpected(std::string(what) + " block at " + Hex(offset) + " lies beyond the end of the file (" +
                           Num(size) + " bytes)");
  }
  if (end < offset) {
    return std::unexpected(std::string(what) + " block at " + Hex(offset) +
                           " ends before it starts (next section at " + Hex(static_cast<std::uint32_t>(end)) + ")");
  }
  if (end > size) {
    return std::unexpected(std::string(what) + " block at " + Hex(offset) + " runs past the end of the file (" +
                           Num(size) + " bytes)");
  }
  if (end == offset) return std::unexpected(std::string(what) + " block at " + Hex(offset) + " has no bytes");
  std::vector<std::uint8_t> block(static_cast<std::size_t>(end - offset));
  if (auto read = ReadInto(source, offset, block); !read) return std::unexpected(read.error());
  return block;
}

std::uint32_t EntryOffset(const PalmChunk& chunk, PalmDatabaseKind kind) {
  return kind == PalmDatabaseKind::Resource ? chunk.resourceEntry.localOffset : chunk.recordEntry.localOffset;
}

// Reads the header and the entry list, checks every offset they claim
// against the size of the source, and only then allocates the blocks and
// chunks, which are filled straight from the source.
// With leaveChunks, every check is made but the chunks' bytes stay in the
// source: the chunks come back empty.
template <typename Source>
std::expected<DatabaseContent, std::string> ParseFrom(const Source& source, PalmDatabaseKind kind,
                                                      bool leaveChunks = false) {
  const std::uint64_t size = source.Size();
  if (size < kHeaderSize) {
    return std::unexpected("file is shorter than a database header (" + Num(size) + " of " + Num(kHeaderSize) +
                           " bytes)");
  }
  const std::size_t entrySize = EntrySize(kind);
  if (entrySize == 0) return std::unexpected(std::string("unknown database kind"));

  DatabaseContent content;
  std::array<std::uint8_t, kHeaderSize> headerBytes{};
  if (auto read = ReadInto(source, 0, headerBytes); !read) return std::unexpected(read.error());
  byteio::ByteReader headerIn(headerBytes);
  content.header = ReadHeader(headerIn);
  const std::uint32_t count = content.header.numberOfEntries;  // at most 65535 by its width

  // Checked by division before the list is read or the table allocated, so a
  // claimed count never allocates more than the file could describe.
  if (count > (size - kHeaderSize) / entrySize) {
    return std::unexpected("entry list of " + Num(count) + " entries runs past the end of the file (" + Num(size) +
                           " bytes)");
  }
  std::vector<std::uint8_t> list(count * entrySize);
  if (auto read = ReadInto(source, kHeaderSize, list); !read) return std::unexpected(read.error());
  byteio::ByteReader in(list);
  content.chunks.resize(count);
  for (auto& chunk : content.chunks) {
    if (kind == PalmDatabaseKind::Resource) {
      chunk.resourceEntry = ReadResourceEntry(in);
    } else {
      chunk.recordEntry = ReadRecordEntry(in);
    }
  }
  if (!in.Ok()) return std::unexpected(std::string("entry list runs past the end of the file"));

  const std::uint64_t firstChunk = count != 0 ? EntryOffset(content.chunks.front(), kind) : size;
  const auto& header = content.header;
  if (header.appInfoOffset != 0) {
    const std::uint64_t end = header.sortInfoOffset != 0 ? header.sortInfoOffset : firstChunk;
    auto block = ReadBlock(source, "app info", header.appInfoOffset, end);
    if (!block) return std::unexpected(block.error());
    content.appInfo = std::move(*block);
  }
  if (header.sortInfoOffset != 0) {
    auto block = ReadBlock(source, "sort info", header.sortInfoOffset, firstChunk);
    if (!block) return std::unexpected(block.error());
    content.sortInfo = std::move(*block);
  }

  // Each chunk runs to the next one's offset, the last to the end of the
  // file, so together they are the bytes from the first offset to the end.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t start = EntryOffset(content.chunks[i], kind);
    const std::uint64_t end = i + 1 < count ? EntryOffset(content.chunks[i + 1], kind) : size;
    if (i + 1 == count && start > size) {
      return std::unexpected("entry " + Num(i) + " starts at " + Hex(start) + ", beyond the end of the file (" +
                             Num(size) + " bytes)");
    }
    if (end < start) {
      return std::unexpected("entry " + Num(i + 1) + " starts at " + Hex(static_cast<std::uint32_t>(end)) +
                             ", before entry " + Num(i) + " at " + Hex(start));
    }
    // Offsets ascend and the last one lies within the file, so every chunk
    // does; the check stays as the guard of the allocation below.
    if (end > size) return std::unexpected("entry " + Num(i) + " runs past the end of the file");
  }
  if (leaveChunks) return content;
  std::vector<std::span<std::uint8_t>> buffers;
  buffers.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t end = i + 1 < count ? EntryOffset(content.chunks[i + 1], kind) : size;
    auto& data = content.chunks[i].data;
    data.resize(static_cast<std::size_t>(end - EntryOffset(content.chunks[i], kind)));
    buffers.emplace_back(data);
  }
  if (count != 0) {
    if (auto read = source.ReadAt(firstChunk, buffers); !read) return std::unexpected(read.error());
  }
  return content;
}

}  // namespace

std::expected<DatabaseContent, std::string> ParseDatabase(std::span<const std::uint8_t> file,
                                                          PalmDatabaseKind kind) {
  return ParseFrom(ImageSource(file), kind);
}

std::expected<DatabaseContent, std::string> ParseDatabase(const InputFile& file, PalmDatabaseKind kind) {
  return ParseFrom(file, kind);
}

std::expected<DatabaseContent, std::string> ParseDatabaseLeavingChunks(const InputFile& file, PalmDatabaseKind kind) {
  return ParseFrom(file, kind, true);
}

PalmDatabaseKind DetectDatabaseKind(const std::string& path) {
  auto header = ReadFilePrefix(path, kHeaderSize);
  if (!header) return PalmDatabaseKind::Unknown;
  byteio::ByteReader in(*header);
  const auto fields = ReadHeader(in);
  if (!in.Ok()) return PalmDatabaseKind::Unknown;
  return (fields.attributes & dmHdrAttrResDB) != 0 ? PalmDatabaseKind::Resource : PalmDatabaseKind::Record;
}

}  // namespace palmdb
