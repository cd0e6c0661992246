#include "chunk_index.h"

#include <algorithm>
#include <utility>

namespace palmdb {

void FlatSlotMap::Clear() {
  cells_.clear();
  size_ = 0;
}

void FlatSlotMap::Reserve(std::size_t count) {
  while (cells_.size() < 4 * count) Grow();
}

std::size_t FlatSlotMap::Home(std::uint64_t key) const {
  // Runs of 16 neighbouring keys (ids of one type) share a stretch of cells,
  // so adding ids in order touches few cache lines; the runs themselves are
  // spread over the table by Fibonacci hashing.
  const std::uint64_t run = key >> 4;
  return static_cast<std::size_t>(((run * 0x9E3779B97F4A7C15u) >> 20) + (key & 15)) & (cells_.size() - 1);
}

std::optional<std::uint32_t> FlatSlotMap::Find(std::uint64_t key) const {
  if (cells_.empty()) return std::nullopt;
  // The table is never full, so the probe meets an empty cell.
  for (std::size_t i = Home(key);; i = (i + 1) & (cells_.size() - 1)) {
    if (cells_[i].key == key) return cells_[i].value;
    if (cells_[i].key == kEmpty) return std::nullopt;
  }
}

void FlatSlotMap::Set(std::uint64_t key, std::uint32_t value) {
  bool added = false;
  FindOrAdd(key, value, added) = value;
}

std::uint32_t& FlatSlotMap::FindOrAdd(std::uint64_t key, std::uint32_t value, bool& added) {
  // Kept at most a quarter full, so probes stay short whatever the size.
  if (4 * (size_ + 1) > cells_.size()) Grow();
  for (std::size_t i = Home(key);; i = (i + 1) & (cells_.size() - 1)) {
    if (cells_[i].key == key) {
      added = false;
      return cells_[i].value;
    }
    if (cells_[i].key == kEmpty) {
      cells_[i] = {key, value};
      ++size_;
      added = true;
      return cells_[i].value;
    }
  }
}

void FlatSlotMap::Erase(std::uint64_t key) {
  if (cells_.empty()) return;
  const std::size_t mask = cells_.size() - 1;
  std::size_t hole = Home(key);
  while (cells_[hole].key != key) {
    if (cells_[hole].key == kEmpty) return;
    hole = (hole + 1) & mask;
  }
  // Shift later members of the probe run back, so no lookup stops early at
  // the freed cell.
  for (std::size_t next = (hole + 1) & mask; cells_[next].key != kEmpty; next = (next + 1) & mask) {
    const std::size_t home = Home(cells_[next].key);
    // Move it when its home does not lie cyclically in (hole, next].
    const bool reachable = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (!reachable) {
      cells_[hole] = cells_[next];
      hole = next;
    }
  }
  cells_[hole] = Cell{};
  --size_;
}

void FlatSlotMap::Grow() {
  std::vector<Cell> old = std::move(cells_);
  cells_.assign(old.empty() ? 16 : old.size() * 2, Cell{});
  size_ = 0;
  for (const auto& cell : old) {
    if (cell.key != kEmpty) Set(cell.key, cell.value);
  }
}

void ResourceIndex::Rebuild(const std::vector<PalmChunk>& chunks) {
  first_.Clear();
  further_.clear();
  freeIds_.clear();
  first_.Reserve(chunks.size());
  for (std::size_t slot = 0; slot < chunks.size(); ++slot) {
    const auto& entry = chunks[slot].resourceEntry;
    Add(entry.type, entry.id, static_cast<std::uint32_t>(slot));
  }
}

bool ResourceIndex::Contains(std::uint32_t type, std::uint16_t id) const {
  return first_.Find(Key(type, id)).has_value();
}

std::optional<std::uint32_t> ResourceIndex::FirstSlot(std::uint32_t type, std::uint16_t id) const {
  return first_.Find(Key(type, id));
}

std::vector<std::uint32_t> ResourceIndex::Slots(std::uint32_t type, std::uint16_t id) const {
  std::vector<std::uint32_t> slots;
  const auto key = Key(type, id);
  if (auto first = first_.Find(key)) {
    slots.push_back(*first);
    if (auto more = further_.find(key); more != further_.end()) {
      slots.insert(slots.end(), more->second.begin(), more->second.end());
    }
  }
  return slots;
}

void ResourceIndex::Add(std::uint32_t type, std::uint16_t id, std::uint32_t slot) {
  const auto key = Key(type, id);
  bool added = false;
  auto& first = first_.FindOrAdd(key, slot, added);
  if (added) {
    // The id becomes used: it is no longer a hole below the scan position.
    if (!freeIds_.empty()) {
      if (auto free = freeIds_.find(type); free != freeIds_.end()) free->second.holes.erase(id);
    }
    return;
  }
  std::uint32_t further = slot;
  if (slot < first) std::swap(first, further);
  auto& more = further_[key];
  more.insert(std::lower_bound(more.begin(), more.end(), further), further);
}

void ResourceIndex::Remove(std::uint32_t type, std::uint16_t id, std::uint32_t slot) {
  const auto key = Key(type, id);
  const auto first = first_.Find(key);
  if (!first) return;
  auto more = further_.find(key);
  if (*first != slot) {
    if (more == further_.end()) return;
    auto& slots = more->second;
    auto pos = std::lower_bound(slots.begin(), slots.end(), slot);
    if (pos == slots.end() || *pos != slot) return;
    slots.erase(pos);
    if (slots.empty()) further_.erase(more);
    return;
  }
  if (more != further_.end()) {
    first_.Set(key, more->second.front());
    more->second.erase(more->second.begin());
    if (more->second.empty()) further_.erase(more);
    return;
  }
  first_.Erase(key);
  // The id becomes free; below the scan position only the holes tell so.
  if (auto free = freeIds_.find(type); free != freeIds_.end() && id < free->second.scanFrom) {
    free->second.holes.insert(id);
  }
}

std::optional<std::uint16_t> ResourceIndex::LowestFreeId(std::uint32_t type) {
  auto& free = freeIds_[type];
  if (!free.holes.empty()) return *free.holes.begin();
  constexpr std::uint32_t kIdCount = 0x10000;
  while (free.scanFrom < kIdCount && Contains(type, static_cast<std::uint16_t>(free.scanFrom))) {
    ++free.scanFrom;
  }
  if (free.scanFrom == kIdCount) return std::nullopt;
  return static_cast<std::uint16_t>(free.scanFrom);
}

void UniqueIdIndex::Rebuild(const std::vector<PalmChunk>& chunks) {
  counts_.clear();
  counts_.reserve(chunks.size());
  for (const auto& chunk : chunks) ++counts_[UnpackUniqueId(chunk.recordEntry.uniqueId)];
}

bool UniqueIdIndex::Contains(std::uint32_t uniqueId) const { return counts_.contains(uniqueId); }

void UniqueIdIndex::Add(std::uint32_t uniqueId) { ++counts_[uniqueId]; }

void UniqueIdIndex::Remove(std::uint32_t uniqueId) {
  auto it = counts_.find(uniqueId);
  if (it == counts_.end()) return;
  if (--it->second == 0) counts_.erase(it);
}

}  // namespace palmdb
