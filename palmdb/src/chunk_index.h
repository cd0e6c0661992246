// Lookup tables over a database's chunk table, so that finding a resource by
// type and id, finding the lowest free resource id, and asking whether a
// unique id is in use cost about the same for 10 chunks as for 65535.
//
// The tables hold no chunks; the database keeps them in step with its chunk
// table or marks them stale and rebuilds them on the next lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "palmdb/palm_database.h"

namespace palmdb {

// A hash table from 48-bit keys to 32-bit values, stored flat with linear
// probing, so that adding a key costs no allocation of its own.
class FlatSlotMap {
 public:
  void Clear();
  void Reserve(std::size_t count);
  std::size_t Size() const { return size_; }
  // The value of key, if present.
  std::optional<std::uint32_t> Find(std::uint64_t key) const;
  // Sets the value of key, adding the key when it is new.
  void Set(std::uint64_t key, std::uint32_t value);
  // The value of key; when key is new it is first added with value.
  std::uint32_t& FindOrAdd(std::uint64_t key, std::uint32_t value, bool& added);
  void Erase(std::uint64_t key);

 private:
  // No key the index makes has all 64 bits set.
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  struct Cell {
    std::uint64_t key = kEmpty;
    std::uint32_t value = 0;
  };

  std::size_t Home(std::uint64_t key) const;
  void Grow();

  std::vector<Cell> cells_;  // a power of two in size, at most a quarter full
  std::size_t size_ = 0;
};

// Slots by resource type and id. A file may hold the same type and id more
// than once, so beside the lowest slot of each key the index keeps the
// further slots of the keys that have them.
class ResourceIndex {
 public:
  void Rebuild(const std::vector<PalmChunk>& chunks);

  bool Contains(std::uint32_t type, std::uint16_t id) const;
  // The lowest slot holding type and id.
  std::optional<std::uint32_t> FirstSlot(std::uint32_t type, std::uint16_t id) const;
  // The slots holding type and id, ascending; empty when there are none.
  std::vector<std::uint32_t> Slots(std::uint32_t type, std::uint16_t id) const;

  void Add(std::uint32_t type, std::uint16_t id, std::uint32_t slot);
  void Remove(std::uint32_t type, std::uint16_t id, std::uint32_t slot);

  // The lowest id of type that no chunk uses; none when all 65536 are used.
  std::optional<std::uint16_t> LowestFreeId(std::uint32_t type);

 private:
  static std::uint64_t Key(std::uint32_t type, std::uint16_t id) {
    return (std::uint64_t{type} << 16) | id;
  }

  // Per type, what the lowest-free-id search already knows: every id below
  // scanFrom is in use unless it is one of holes. scanFrom only grows, so
  // the search costs at most 65536 steps per type between rebuilds.
  struct FreeIds {
    std::uint32_t scanFrom = 0;
    std::set<std::uint16_t> holes;
  };

  FlatSlotMap first_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> further_;  // ascending, never empty
  std::unordered_map<std::uint32_t, FreeIds> freeIds_;
};

// How many chunks carry each 24-bit unique id.
class UniqueIdIndex {
 public:
  void Rebuild(const std::vector<PalmChunk>& chunks);
  bool Contains(std::uint32_t uniqueId) const;
  void Add(std::uint32_t uniqueId);
  void Remove(std::uint32_t uniqueId);

 private:
  std::unordered_map<std::uint32_t, std::uint32_t> counts_;
};

}  // namespace palmdb
