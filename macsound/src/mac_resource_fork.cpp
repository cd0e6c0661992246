/*
 * Reads the resource map of a Macintosh resource fork without copying the fork. CheckResourceFork,
 * FindFirstResource and ResourceBytes keep no state between calls: each starts with ReadLayout,
 * which bounds the data area, the map and the type table, and passes on its reason if that fails.
 * The first two then take type entries one at a time through ReadTypeEntry. An entry from
 * FindFirstResource goes to ResourceBytes with the same fork, and only there is its data offset
 * checked.
 */
#include "macsound/mac_resource_fork.h"

#include "byteio/byte_reader.h"
#include "byteio/reason_text.h"

namespace macsound {
namespace {

using byteio::ByteReader;
using byteio::Fits;
using byteio::FormatText;
using byteio::FourCCText;

constexpr std::size_t kForkHeaderBytes = 16;
constexpr std::size_t kMapHeaderBytes = 28;
constexpr std::size_t kTypeEntryBytes = 8;
constexpr std::size_t kReferenceBytes = 12;

// Built by ReadLayout; map is a view into the fork, so a layout must not outlive the fork's bytes.
struct ForkLayout {
  std::uint32_t dataOffset = 0;
  std::uint32_t mapOffset = 0;
  std::uint32_t dataLength = 0;
  std::uint32_t mapLength = 0;
  std::span<const std::uint8_t> map;
  std::size_t typeListOffset = 0;  // inside the map
  std::size_t nameListOffset = 0;  // inside the map; may lie past it when no name is used
  std::size_t typeCount = 0;
};

// The order of the checks matters: each one makes the reads or the subtraction after it valid.
std::expected<ForkLayout, std::string> ReadLayout(std::span<const std::uint8_t> fork) {
  ByteReader in(fork);
  ForkLayout layout;
  layout.dataOffset = in.Read32();
  layout.mapOffset = in.Read32();
  layout.dataLength = in.Read32();
  layout.mapLength = in.Read32();
  if (!in.Ok()) return std::unexpected("the resource fork is shorter than its 16-byte header");
  if (layout.dataOffset < kForkHeaderBytes || !Fits(layout.dataOffset, layout.dataLength, fork.size()))
    return std::unexpected("the resource fork's data area lies outside the fork");
  if (!Fits(layout.mapOffset, layout.mapLength, fork.size()))
    return std::unexpected("the resource fork's map lies outside the fork");
  // The 2 is the type count that follows the map header. This minimum also keeps the size() - 2
  // below from wrapping around.
  if (layout.mapLength < kMapHeaderBytes + 2)
    return std::unexpected("the resource map is too short to hold a type list");

  layout.map = fork.subspan(layout.mapOffset, layout.mapLength);
  ByteReader map(layout.map);
  // The last four bytes of the 28-byte map header are two 16-bit offsets, both counted from the
  // start of the map.
  map.Seek(24);
  layout.typeListOffset = map.Read16();
  layout.nameListOffset = map.Read16();
  if (layout.typeListOffset > layout.map.size() - 2)
    return std::unexpected("the resource map's type list lies outside the map");
  map.Seek(layout.typeListOffset);
  // The count is stored minus one; 0xFFFF means an empty map.
  std::uint16_t storedCount = map.Read16();
  layout.typeCount = storedCount == 0xFFFF ? 0 : std::size_t{storedCount} + 1;
  // In a 30-byte map with its type list at 28, nothing remains after the count, so a stored 0 (one
  // type) is refused and only 0xFFFF passes.
  if (layout.typeCount > map.Remaining() / kTypeEntryBytes) {
    return std::unexpected(FormatText("the resource map claims %zu types but has room for %zu",
                                      layout.typeCount, map.Remaining() / kTypeEntryBytes));
  }
  return layout;
}

struct TypeEntry {
  std::uint32_t type = 0;
  std::size_t count = 0;
  std::size_t referencesOffset = 0;  // inside the map
};

// The type entry i (already known to fit) with its reference list checked.
std::expected<TypeEntry, std::string> ReadTypeEntry(const ForkLayout& layout, std::size_t i) {
  ByteReader map(layout.map);
  map.Seek(layout.typeListOffset + 2 + i * kTypeEntryBytes);
  TypeEntry entry;
  entry.type = map.Read32();
  // Also stored minus one, but with no empty case: a listed type has at least one resource.
  entry.count = std::size_t{map.Read16()} + 1;
  // Counted from the type list's count field, not from the map. With the list at 28 and a single
  // type, a stored 10 gives 28 + 10 = 38, just past that type's entry.
  entry.referencesOffset = layout.typeListOffset + map.Read16();
  if (!Fits(entry.referencesOffset, std::uint64_t{entry.count} * kReferenceBytes, layout.map.size())) {
    return std::unexpected(FormatText("the resource map's list of %zu '%s' resources lies outside the map",
                                      entry.count, FourCCText(entry.type).c_str()));
  }
  return entry;
}

// The name of a resource is only a label: one that points outside the map is
// dropped rather than refusing an otherwise sound file.
std::string ReadName(const ForkLayout& layout, std::uint16_t nameOffset) {
  if (nameOffset == 0xFFFF) return {};
  ByteReader map(layout.map);
  map.Seek(layout.nameListOffset + std::size_t{nameOffset});
  // The name is stored as a length byte followed by that many characters.
  std::uint8_t length = map.Read8();
  auto bytes = map.ReadBytes(length);
  if (!map.Ok()) return {};
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Walks every type entry, but leaves names, data offsets and resource lengths unexamined.
std::expected<void, std::string> CheckResourceFork(std::span<const std::uint8_t> fork) {
  auto layout = ReadLayout(fork);
  if (!layout) return std::unexpected(layout.error());
  for (std::size_t i = 0; i < layout->typeCount; ++i) {
    if (auto entry = ReadTypeEntry(*layout, i); !entry) return std::unexpected(entry.error());
  }
  return {};
}

// Stops at the first matching type, so damage in a later entry goes unnoticed here, while damage
// in an earlier one fails the search.
std::expected<ResourceEntry, std::string> FindFirstResource(std::span<const std::uint8_t> fork,
                                                            std::uint32_t type) {
  auto layout = ReadLayout(fork);
  if (!layout) return std::unexpected(layout.error());
  for (std::size_t i = 0; i < layout->typeCount; ++i) {
    auto entry = ReadTypeEntry(*layout, i);
    if (!entry) return std::unexpected(entry.error());
    if (entry->type != type) continue;
    ByteReader map(layout->map);
    // ReadTypeEntry has already fitted at least one 12-byte reference here, so the 8 bytes read
    // below need no check of their own.
    map.Seek(entry->referencesOffset);
    ResourceEntry resource;
    resource.type = type;
    resource.id = map.ReadSigned16();
    std::uint16_t nameOffset = map.Read16();
    resource.attributes = map.Read8();
    resource.dataOffset = map.Read24();
    resource.name = ReadName(*layout, nameOffset);
    return resource;
  }
  return std::unexpected("the resource fork holds no '" + FourCCText(type) + "' resource");
}

// The result is a span that owns nothing: the fork's bytes must stay alive while it is used.
std::expected<std::span<const std::uint8_t>, std::string> ResourceBytes(std::span<const std::uint8_t> fork,
                                                                        const ResourceEntry& entry) {
  auto layout = ReadLayout(fork);
  if (!layout) return std::unexpected(layout.error());
  auto area = fork.subspan(layout->dataOffset, layout->dataLength);
  // Reading through the data area alone, not the whole fork, keeps a bad offset or length from
  // reaching into the map. The resource's 4-byte length comes first and is not part of the
  // returned bytes.
  ByteReader in(area);
  in.Seek(entry.dataOffset);
  std::uint32_t length = in.Read32();
  auto bytes = in.ReadBytes(length);
  if (!in.Ok()) {
    return std::unexpected(
        FormatText("the data of '%s' resource %d lies outside the resource fork's data area",
                   FourCCText(entry.type).c_str(), entry.id));
  }
  return bytes;
}

}  // namespace macsound
