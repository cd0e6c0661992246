// Resource and record operations, and the raw chunk table. Lookups go
// through the lookup tables of chunk_index.h, which every change here keeps
// in step with the chunk table.
#include <algorithm>

#include "database_state.h"

namespace palmdb {
namespace {

// Marks "add at the end" in AddRecord and is also the highest index accepted there, so slot 0xFFFF
// itself can't be addressed.
constexpr std::uint32_t kAppendIndex = 0xFFFF;
constexpr std::uint32_t kUniqueIdMask = 0xFFFFFF;

std::uint32_t UniqueIdOf(const PalmChunk& chunk) { return UnpackUniqueId(chunk.recordEntry.uniqueId); }

ResourceData ResourceFromSlot(const PalmChunk& chunk, std::uint32_t slot) {
  return ResourceData{chunk.data, CodeToFourChar(chunk.resourceEntry.type), chunk.resourceEntry.id, slot};
}

}  // namespace

// Rebuilds the resource table only if it is stale, in time linear in the chunk count. The table
// and its flag are mutable, so const lookups such as HasResource can trigger the rebuild.
ResourceIndex& PalmDatabase::Private::Resources() const {
  if (!resourceIndexFresh) {
    resourceIndex.Rebuild(content.chunks);
    resourceIndexFresh = true;
  }
  return resourceIndex;
}

UniqueIdIndex& PalmDatabase::Private::UniqueIds() const {
  if (!uniqueIdIndexFresh) {
    uniqueIdIndex.Rebuild(content.chunks);
    uniqueIdIndexFresh = true;
  }
  return uniqueIdIndex;
}

// A stale table is skipped, since its next rebuild reads the new chunk from content.chunks anyway.
void PalmDatabase::Private::AppendChunk(PalmChunk chunk) {
  // Taken before push_back, when the count still equals the slot the chunk will get.
  const auto slot = Count();
  if (resourceIndexFresh) resourceIndex.Add(chunk.resourceEntry.type, chunk.resourceEntry.id, slot);
  if (uniqueIdIndexFresh) uniqueIdIndex.Add(UniqueIdOf(chunk));
  content.chunks.push_back(std::move(chunk));
}

// Costs no shifting but changes the order: removing slot 1 from A B C D leaves A D C. Needs slot <
// Count(), which also rules out an empty table, where last would wrap.
void PalmDatabase::Private::RemoveChunkMovingLast(std::uint32_t slot) {
  auto& chunks = content.chunks;
  const auto last = Count() - 1;
  // Both are references into the table, so the lookup tables must be updated before the move below
  // overwrites these entries.
  const auto& gone = chunks[slot].resourceEntry;
  const auto& moved = chunks[last].resourceEntry;
  if (resourceIndexFresh) {
    resourceIndex.Remove(gone.type, gone.id, slot);
    // When the removed chunk is the last one, a second Remove would hit a slot already taken out,
    // and the move would be onto itself.
    if (slot != last) {
      resourceIndex.Remove(moved.type, moved.id, last);
      resourceIndex.Add(moved.type, moved.id, slot);
    }
  }
  if (uniqueIdIndexFresh) uniqueIdIndex.Remove(UniqueIdOf(chunks[slot]));
  if (slot != last) chunks[slot] = std::move(chunks[last]);
  chunks.pop_back();
}

void PalmDatabase::Private::InsertChunk(std::uint32_t slot, PalmChunk chunk) {
  // Every later slot shifts; the resource table is rebuilt when next needed.
  resourceIndexFresh = false;
  // Counts per id don't depend on position, so this table stays in step through a shift and needs
  // no rebuild.
  if (uniqueIdIndexFresh) uniqueIdIndex.Add(UniqueIdOf(chunk));
  content.chunks.insert(content.chunks.begin() + slot, std::move(chunk));
}

void PalmDatabase::Private::EraseChunk(std::uint32_t slot) {
  resourceIndexFresh = false;
  // Reads the id while the chunk still exists; after the erase, slot would name its successor or
  // the end.
  if (uniqueIdIndexFresh) uniqueIdIndex.Remove(UniqueIdOf(content.chunks[slot]));
  content.chunks.erase(content.chunks.begin() + slot);
}

// Needs slot < Count(). No other slot moves, so both tables can stay fresh. The old entry is
// removed before the new one is added, which leaves the right result even when both carry the same
// type and id or the same unique id.
void PalmDatabase::Private::ReplaceChunk(std::uint32_t slot, PalmChunk chunk) {
  auto& old = content.chunks[slot];
  if (resourceIndexFresh) {
    resourceIndex.Remove(old.resourceEntry.type, old.resourceEntry.id, slot);
    resourceIndex.Add(chunk.resourceEntry.type, chunk.resourceEntry.id, slot);
  }
  if (uniqueIdIndexFresh) {
    uniqueIdIndex.Remove(UniqueIdOf(old));
    uniqueIdIndex.Add(UniqueIdOf(chunk));
  }
  old = std::move(chunk);
}

void PalmDatabase::Private::ReplaceAllChunks(std::vector<PalmChunk> chunks) {
  content.chunks = std::move(chunks);
  MarkIndexesStale();
}

// When type and id are taken, replace wins over renumber, and with neither the call fails without
// changing anything. id is written only when renumbering.
bool PalmDatabase::AddResource(std::string_view type, std::uint16_t& id, std::span<const std::uint8_t> data,
                               bool replace, bool renumber) {
  const auto code = FourCharToCode(type);
  if (!d->open || !code || d->Count() >= kMaxChunks) return false;
  // Stays current through the removal below, because RemoveChunkMovingLast updates this same table
  // in place.
  auto& index = d->Resources();
  if (index.Contains(*code, id)) {
    if (replace) {
      // The last chunk moves into the freed slot; the new one is appended.
      d->RemoveChunkMovingLast(*index.FirstSlot(*code, id));
    } else if (renumber) {
      // The lowest free id of the type, not the next one above id.
      const auto free = index.LowestFreeId(*code);
      if (!free) return false;
      // With ids 0, 1 and 5 held, asking for 5 yields 2, and the caller sees the new id.
      id = *free;
    } else {
      return false;
    }
  }
  PalmChunk chunk;
  chunk.resourceEntry.type = *code;
  chunk.resourceEntry.id = id;
  chunk.data.assign(data.begin(), data.end());
  d->AppendChunk(std::move(chunk));
  d->modified = true;
  return true;
}

bool PalmDatabase::SetResource(std::string_view type, std::uint16_t id, std::span<const std::uint8_t> data) {
  return d->open && AddResource(type, id, data, true, false);
}

bool PalmDatabase::HasResource(std::string_view type, std::uint16_t id) const {
  const auto code = FourCharToCode(type);
  return d->open && code && d->Resources().Contains(*code, id);
}

// Walks the slots of a duplicated type and id in ascending order and returns the first that has
// data. A resource held only with empty data is not found here, though HasResource reports it.
std::optional<ResourceData> PalmDatabase::FindResource(std::string_view type, std::uint16_t id) const {
  const auto code = FourCharToCode(type);
  if (!d->open || !code) return std::nullopt;
  for (const auto slot : d->Resources().Slots(*code, id)) {
    const auto& chunk = d->Chunks()[slot];
    if (chunk.length() != 0) return ResourceFromSlot(chunk, slot);
  }
  return std::nullopt;
}

std::optional<ResourceData> PalmDatabase::GetResourceAt(std::uint32_t index) const {
  if (!d->open || index >= d->Count() || d->Chunks()[index].length() == 0) return std::nullopt;
  return ResourceFromSlot(d->Chunks()[index], index);
}

// Takes out one chunk, the lowest slot, empty or not; duplicates stay until further calls.
bool PalmDatabase::RemoveResource(std::string_view type, std::uint16_t id) {
  const auto code = FourCharToCode(type);
  if (!d->open || !code) return false;
  const auto slot = d->Resources().FirstSlot(*code, id);
  if (!slot) return false;
  d->RemoveChunkMovingLast(*slot);
  d->modified = true;
  return true;
}

bool PalmDatabase::RemoveResourceAt(std::uint32_t index) {
  if (!d->open || index >= d->Count()) return false;
  d->RemoveChunkMovingLast(index);
  d->modified = true;
  return true;
}

// With 3 records, index 1 replaces slot 1 or, with insert, shifts it up; index 5 appends with
// insert and fails without. uniqueId is not checked against the ids in use.
bool PalmDatabase::AddRecord(std::uint32_t uniqueId, std::span<const std::uint8_t> data, std::uint8_t attributes,
                             std::uint32_t index, bool insert) {
  if (!d->open || index > kAppendIndex) return false;
  const std::uint32_t count = d->Count();
  const bool append = index == kAppendIndex || (insert && index >= count);
  // Replacing adds no chunk, so it is allowed on a full table.
  if ((append || insert) && count >= kMaxChunks) return false;
  // Replacing needs a record to replace; anything else would lose the record.
  if (!append && !insert && index >= count) return false;

  PalmChunk chunk;
  chunk.recordEntry.uniqueId = PackUniqueId(uniqueId);
  chunk.recordEntry.attributes = attributes;
  chunk.data.assign(data.begin(), data.end());
  if (append) {
    d->AppendChunk(std::move(chunk));
  } else if (insert) {
    d->InsertChunk(index, std::move(chunk));
  } else {
    d->ReplaceChunk(index, std::move(chunk));
  }
  d->modified = true;
  return true;
}

bool PalmDatabase::AddRecordWithNewId(std::uint32_t& uniqueId, std::span<const std::uint8_t> data,
                                      std::uint8_t attributes, std::uint32_t index, bool insert) {
  if (!d->open) return false;
  // Ids are 24 bits wide and 0 is never handed out: the seed runs 1 to
  // 0xFFFFFF and wraps to 1, skipping ids in use. A database holds at most
  // 65535 chunks, so a free id turns up long before the bound.
  const auto& ids = d->UniqueIds();
  std::uint32_t seed = d->content.header.uniqueIdSeed & kUniqueIdMask;
  for (std::uint32_t tries = 0; tries < kUniqueIdMask; ++tries) {
    seed = seed >= kUniqueIdMask ? 1 : seed + 1;
    if (ids.Contains(seed)) continue;
    // AddRecord refuses because of the index or a full table, which no other id would change, so
    // the search ends here. The header's seed and uniqueId keep their old values.
    if (!AddRecord(seed, data, attributes, index, insert)) return false;
    d->content.header.uniqueIdSeed = seed;
    uniqueId = seed;
    return true;
  }
  return false;
}

bool PalmDatabase::HasUniqueId(std::uint32_t uniqueId) const {
  return d->open && d->UniqueIds().Contains(uniqueId & kUniqueIdMask);
}

std::optional<RecordData> PalmDatabase::GetRecordAt(std::uint32_t index) const {
  if (!d->open || index >= d->Count()) return std::nullopt;
  const auto& chunk = d->Chunks()[index];
  if (chunk.length() == 0) return std::nullopt;
  return RecordData{UniqueIdOf(chunk), chunk.data, chunk.recordEntry.attributes};
}

std::optional<RecordData> PalmDatabase::GetFirstRecord() const { return GetRecordAt(0); }

// Scans linearly by position. If the record after a match is empty, the scan goes on to a later
// chunk with the same id instead of skipping to the next filled one.
std::optional<RecordData> PalmDatabase::GetNextRecord(std::uint32_t uniqueId) const {
  if (!d->open) return std::nullopt;
  const auto& chunks = d->Chunks();
  // Written as i + 1 < size because size - 1 would wrap on an empty table.
  for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
    if (UniqueIdOf(chunks[i]) == (uniqueId & kUniqueIdMask) && chunks[i + 1].length() != 0) {
      return GetRecordAt(static_cast<std::uint32_t>(i + 1));
    }
  }
  return std::nullopt;
}

// Shifts the later records down and keeps their order, unlike RemoveResourceAt, so the next
// resource lookup pays for a rebuild.
bool PalmDatabase::RemoveRecordAt(std::uint32_t index) {
  if (!d->open || index >= d->Count()) return false;
  d->EraseChunk(index);
  d->modified = true;
  return true;
}

std::vector<PalmChunk>& PalmDatabase::GetChunkTable() {
  // The caller may change anything in the table; the lookup tables are
  // rebuilt from it when next needed.
  d->MarkIndexesStale();
  return d->Chunks();
}

const std::vector<PalmChunk>& PalmDatabase::GetChunkTable() const { return d->Chunks(); }

bool PalmDatabase::SetChunkTable(std::vector<PalmChunk> table) {
  if (table.size() > kMaxChunks) return false;
  d->ReplaceAllChunks(std::move(table));
  return true;
}

}  // namespace palmdb
