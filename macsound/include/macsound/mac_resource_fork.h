// macsound: the resource map of a Macintosh resource fork: checks that a fork's header
// and map are self-consistent and finds resources in the map's own order.
// Every offset and count of the map is checked against the bytes present.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace macsound {

inline constexpr std::uint8_t kResourceCompressed = 0x01;  // System 7 resource compression

// One reference of the map, with the bytes it points to still to be checked.
struct ResourceEntry {
  std::uint32_t type = 0;
  std::int16_t id = 0;
  std::uint8_t attributes = 0;
  std::uint32_t dataOffset = 0;  // from the start of the data area
  std::string name;              // empty when it has none
};

// Whether the bytes are a resource fork whose header, type list and
// reference lists fit inside it; the reason when they are not.
std::expected<void, std::string> CheckResourceFork(std::span<const std::uint8_t> fork);

// The first resource of the given type in map order; a reason when the fork is
// damaged or holds no resource of that type.
std::expected<ResourceEntry, std::string> FindFirstResource(std::span<const std::uint8_t> fork,
                                                            std::uint32_t type);

// The bytes of a resource, checked to lie inside the fork's data area.
std::expected<std::span<const std::uint8_t>, std::string> ResourceBytes(std::span<const std::uint8_t> fork,
                                                                        const ResourceEntry& entry);

}  // namespace macsound
