// Writing a database: laying it out as a file image, and storing that image
// over the database's path or as a new database elsewhere.
#include <algorithm>
#include <unordered_set>

#include "byteio/byte_writer.h"
#include "database_state.h"
#include "palmdb/atomic_write.h"
#include "file_io.h"
#include "file_layout.h"

namespace palmdb {

std::expected<DatabaseLayout, std::string> LayOutDatabase(PalmDatabaseHeader& header,
                                                          std::span<const std::uint8_t> appInfo,
                                                          std::span<const std::uint8_t> sortInfo,
                                                          std::span<const PalmChunk* const> chunks,
                                                          PalmDatabaseKind kind) {
  const std::size_t entrySize = EntrySize(kind);
  if (entrySize == 0) return std::unexpected(std::string("unknown database kind"));
  if (chunks.size() > kMaxChunks) {
    return std::unexpected("too many chunks for one database (" + std::to_string(chunks.size()) + ")");
  }
  const std::uint64_t appInfoSize = appInfo.size();
  const std::uint64_t sortInfoSize = sortInfo.size();

  // The size comes first, so every offset is known to fit the file's 32-bit
  // fields before anything is written.
  const std::uint64_t dataStart =
      kHeaderSize + chunks.size() * entrySize + kPlaceholderSize + appInfoSize + sortInfoSize;
  std::uint64_t size = dataStart;
  for (const PalmChunk* chunk : chunks) size += chunk->data.size();
  if (size > 0xFFFFFFFFu) {
    return std::unexpected("database too large for 32-bit offsets (" + std::to_string(size) + " bytes)");
  }

  header.numberOfEntries = static_cast<std::uint16_t>(chunks.size());
  const auto firstBlock = static_cast<std::uint32_t>(kHeaderSize + chunks.size() * entrySize + kPlaceholderSize);
  header.appInfoOffset = appInfoSize != 0 ? firstBlock : 0;
  header.sortInfoOffset = sortInfoSize != 0 ? static_cast<std::uint32_t>(firstBlock + appInfoSize) : 0;

  DatabaseLayout layout;
  layout.size = static_cast<std::size_t>(size);
  layout.front.resize(static_cast<std::size_t>(dataStart));
  byteio::ByteWriter out(layout.front);
  WriteHeader(out, header);
  auto offset = static_cast<std::uint32_t>(dataStart);
  for (const PalmChunk* chunk : chunks) {
    // Zero-length chunks keep their entry: they share the next chunk's offset.
    if (kind == PalmDatabaseKind::Resource) {
      PalmResourceEntry entry = chunk->resourceEntry;
      entry.localOffset = offset;
      WriteResourceEntry(out, entry);
    } else {
      PalmRecordEntry entry = chunk->recordEntry;
      entry.localOffset = offset;
      WriteRecordEntry(out, entry);
    }
    offset += chunk->length();
  }
  out.Write16(0);  // placeholder
  out.WriteBytes(appInfo);
  out.WriteBytes(sortInfo);
  if (!out.Ok() || out.Offset() != layout.front.size()) {
    return std::unexpected(std::string("internal error: front of the file mismatched"));
  }
  return layout;
}

std::optional<std::vector<std::uint8_t>> PalmDatabase::BuildImage() {
  if (!d->open) {
    // A closed database stands for the file as it is.
    auto file = ReadWholeFile(d->path);
    if (!file) {
      d->Fail(file.error());
      return std::nullopt;
    }
    if (file->size == 0) {
      d->Fail("file is empty");
      return std::nullopt;
    }
    const auto bytes = file->Bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  auto layout = d->LayOutHeldChunks();
  if (!layout) return std::nullopt;
  // Reserved first, so the image is allocated once and filled without being cleared.
  std::vector<std::uint8_t> image;
  image.reserve(layout->size);
  image.insert(image.end(), layout->front.begin(), layout->front.end());
  for (const auto& chunk : d->Chunks()) image.insert(image.end(), chunk.data.begin(), chunk.data.end());
  return image;
}

std::optional<DatabaseLayout> PalmDatabase::Private::LayOut(std::span<const PalmChunk* const> chunks) {
  if (!modificationDateSet) content.header.modificationDate = PalmTimeNow();
  auto layout = LayOutDatabase(content.header, content.appInfo, content.sortInfo, chunks, kind);
  if (!layout) {
    Fail(layout.error());
    return std::nullopt;
  }
  return std::move(*layout);
}

std::vector<const PalmChunk*> PalmDatabase::Private::HeldChunks() const {
  std::vector<const PalmChunk*> table;
  table.reserve(Count());
  for (const auto& chunk : Chunks()) table.push_back(&chunk);
  return table;
}

std::optional<DatabaseLayout> PalmDatabase::Private::LayOutHeldChunks() {
  auto layout = LayOut(HeldChunks());
  if (!layout) return std::nullopt;
  // The held chunks learn where they were placed, as a reader of the file
  // would find them.
  auto offset = static_cast<std::uint32_t>(layout->front.size());
  for (auto& chunk : Chunks()) {
    if (kind == PalmDatabaseKind::Resource) {
      chunk.resourceEntry.localOffset = offset;
    } else {
      chunk.recordEntry.localOffset = offset;
    }
    offset += chunk.length();
  }
  return layout;
}

bool PalmDatabase::Private::WriteFile(const DatabaseLayout& layout, std::span<const PalmChunk* const> chunks,
                                      ExistingFile existing) {
  // The file is written from the front and the chunks' own blocks, with no
  // image of the whole file in between.
  std::vector<std::span<const std::uint8_t>> pieces;
  pieces.reserve(chunks.size() + 1);
  pieces.emplace_back(layout.front);
  for (const PalmChunk* chunk : chunks) pieces.emplace_back(chunk->data);
  if (auto written = WriteFileAtomically(path, pieces, TempFileMethod::Anonymous, existing); !written) {
    return Fail(written.error());
  }
  modified = false;
  return true;
}

bool PalmDatabase::Save(ExistingFile existing) {
  if (!d->open) {
    auto image = BuildImage();
    if (!image) return false;
    if (auto written = WriteFileAtomically(d->path, *image, TempFileMethod::Anonymous, existing); !written) {
      return d->Fail(written.error());
    }
    d->modified = false;
    return true;
  }
  auto layout = d->LayOutHeldChunks();
  if (!layout) return false;
  return d->WriteFile(*layout, d->HeldChunks(), existing);
}

bool PalmDatabase::CopyImage(std::span<std::uint8_t> buffer, std::size_t& size) {
  auto image = BuildImage();
  if (!image) return false;
  const std::size_t capacity = std::min(size, buffer.size());
  if (image->size() > capacity) {
    return d->Fail("buffer of " + std::to_string(capacity) + " bytes is too small for " +
                   std::to_string(image->size()));
  }
  std::copy(image->begin(), image->end(), buffer.begin());
  size = image->size();
  return true;
}

std::unique_ptr<PalmDatabase> PalmDatabase::SaveCopyAs(std::string path, ExistingFile existing) const {
  // The copy starts as a new database in memory without touching the file:
  // an existing file at path is replaced only once the copy is written whole.
  auto copy = std::make_unique<PalmDatabase>(std::move(path), d->kind);
  if (!copy->Open(false, false, true)) {
    d->Fail("cannot create copy: " + copy->GetLastError());
    return nullptr;
  }

  // A name that fills its 32-byte field has no terminating zero; the copy
  // keeps the 31 bytes that fit with one.
  if (auto name = GetName()) copy->SetName(std::string_view(*name).substr(0, 31));
  copy->SetAttributes(GetAttributes());
  copy->SetVersion(GetVersion());
  copy->SetModificationNumber(GetModificationNumber());
  copy->SetCreationDate(GetCreationDate());
  if (d->modificationDateSet) copy->SetModificationDate(GetModificationDate());
  copy->SetType(GetType());
  copy->SetCreator(GetCreator());
  copy->SetUniqueIdSeed(GetUniqueIdSeed());

  // Zero-length chunks, and resources whose type and id the copy already
  // holds, are left out: the copy is a clean database, not an image. The
  // copy's file is written straight from this database's chunks: copying
  // them into the copy's table would only be undone by its Close.
  std::vector<const PalmChunk*> chosen;
  chosen.reserve(d->Count());
  if (d->kind == PalmDatabaseKind::Resource) {
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(d->Count());
    for (const auto& chunk : d->Chunks()) {
      const auto& entry = chunk.resourceEntry;
      if (chunk.data.empty() || !seen.insert((std::uint64_t{entry.type} << 16) | entry.id).second) continue;
      chosen.push_back(&chunk);
    }
  } else if (d->kind == PalmDatabaseKind::Record) {
    for (const auto& chunk : d->Chunks()) {
      if (!chunk.data.empty()) chosen.push_back(&chunk);
    }
  } else {
    copy->CloseWithoutSaving();
    d->Fail("unknown database kind");
    return nullptr;
  }
  if (!d->content.appInfo.empty()) copy->SetAppInfo(d->content.appInfo);
  if (!d->content.sortInfo.empty()) copy->SetSortInfo(d->content.sortInfo);

  // Entries are written as the copy would add them: a resource's type and id,
  // a record's attributes and unique id; the offsets are the copy's own.
  const auto layout = copy->d->LayOut(chosen);
  if (!layout || !copy->d->WriteFile(*layout, chosen, existing)) {
    d->Fail("cannot write copy: " + copy->GetLastError());
    copy->CloseWithoutSaving();
    return nullptr;
  }
  copy->Close();
  return copy;
}

}  // namespace palmdb
