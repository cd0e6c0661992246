// Writing a database: laying it out as a file image, and storing that image
// over the database's path or as a new database elsewhere.
#include <algorithm>
#include <unordered_set>

#include "byteio/byte_writer.h"
#include "database_state.h"
#include "filesafe/atomic_write.h"
#include "file_io.h"
#include "file_layout.h"

namespace palmdb {

std::expected<DatabaseLayout, std::string> LayOutDatabase(PalmDatabaseHeader& header,
                                                          std::span<const std::uint8_t> appInfo,
                                                          std::span<const std::uint8_t> sortInfo,
                                                          std::span<const ChunkToWrite> chunks,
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
  for (const ChunkToWrite& chunk : chunks) {
    // Each chunk is checked on its own first, so the sum cannot wrap.
    if (chunk.bytes.Size() > 0xFFFFFFFFu) {
      return std::unexpected("chunk too large for a database (" + std::to_string(chunk.bytes.Size()) + " bytes)");
    }
    size += chunk.bytes.Size();
  }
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
  for (const ChunkToWrite& chunk : chunks) {
    // Zero-length chunks keep their entry: they share the next chunk's offset.
    if (kind == PalmDatabaseKind::Resource) {
      PalmResourceEntry entry = chunk.resourceEntry;
      entry.localOffset = offset;
      WriteResourceEntry(out, entry);
    } else {
      PalmRecordEntry entry = chunk.recordEntry;
      entry.localOffset = offset;
      WriteRecordEntry(out, entry);
    }
    offset += static_cast<std::uint32_t>(chunk.bytes.Size());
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

std::optional<DatabaseLayout> PalmDatabase::Private::LayOut(std::span<const ChunkToWrite> chunks) {
  if (!modificationDateSet) content.header.modificationDate = PalmTimeNow();
  auto layout = LayOutDatabase(content.header, content.appInfo, content.sortInfo, chunks, kind);
  if (!layout) {
    Fail(layout.error());
    return std::nullopt;
  }
  return std::move(*layout);
}

std::vector<ChunkToWrite> PalmDatabase::Private::HeldChunks() const {
  std::vector<ChunkToWrite> table;
  table.reserve(Count());
  for (const auto& chunk : Chunks()) {
    table.push_back({chunk.resourceEntry, chunk.recordEntry, WritePiece::Memory(chunk.data)});
  }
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

bool PalmDatabase::Private::WriteFile(const DatabaseLayout& layout, std::span<const ChunkToWrite> chunks,
                                      ExistingFile existing) {
  // The file is written from the front and the chunks' own blocks (or the
  // files they lie in), with no image of the whole file in between.
  std::vector<WritePiece> pieces;
  pieces.reserve(chunks.size() + 1);
  pieces.push_back(WritePiece::Memory(layout.front));
  for (const ChunkToWrite& chunk : chunks) {
    // Chunks that follow one another in a file are one piece: a copy of
    // many small records is then a single copy of the file's chunk area.
    WritePiece& last = pieces.back();
    if (chunk.bytes.InFile() && last.InFile() && last.fd == chunk.bytes.fd &&
        last.offset + last.size == chunk.bytes.offset) {
      last.size += chunk.bytes.size;
    } else {
      pieces.push_back(chunk.bytes);
    }
  }
  if (auto written = filesafe::WriteFileAtomically(path, pieces, filesafe::TempFileMethod::Anonymous, existing); !written) {
    return Fail(written.error());
  }
  return true;
}

bool PalmDatabase::Save(ExistingFile existing) {
  if (!d->open) {
    auto image = BuildImage();
    if (!image) return false;
    if (auto written = filesafe::WriteFileAtomically(d->path, *image, filesafe::TempFileMethod::Anonymous, existing); !written) {
      return d->Fail(written.error());
    }
    d->modified = false;
    return true;
  }
  auto layout = d->LayOutHeldChunks();
  if (!layout || !d->WriteFile(*layout, d->HeldChunks(), existing)) return false;
  d->modified = false;
  return true;
}

bool PalmDatabase::SaveChunks(std::span<const ChunkToWrite> chunks, ExistingFile existing) {
  if (!d->open) return d->Fail("database is not open");
  const auto layout = d->LayOut(chunks);
  return layout && d->WriteFile(*layout, chunks, existing);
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
  return d->WriteCopy(*this, std::move(path), existing, nullptr);
}

std::unique_ptr<PalmDatabase> PalmDatabase::Private::WriteCopy(const PalmDatabase& self, std::string copyPath,
                                                               ExistingFile existing, const InputFile* leftIn) const {
  // Chunk i's bytes: its data, or the stretch of the file from its entry's
  // offset to the next one's (the last to the end), which the load checked.
  const auto bytesOf = [this, leftIn](std::size_t i) {
    if (leftIn == nullptr) return WritePiece::Memory(Chunks()[i].data);
    const auto start = [this](std::size_t at) -> std::uint64_t {
      return kind == PalmDatabaseKind::Resource ? Chunks()[at].resourceEntry.localOffset
                                                : Chunks()[at].recordEntry.localOffset;
    };
    const std::uint64_t end = i + 1 < Chunks().size() ? start(i + 1) : leftIn->Size();
    return WritePiece::FromFile(leftIn->Fd(), start(i), end - start(i));
  };

  // The copy starts as a new database in memory without touching the file:
  // an existing file at path is replaced only once the copy is written whole.
  auto copy = std::make_unique<PalmDatabase>(std::move(copyPath), kind);
  if (!copy->Open(false, false, true)) {
    Fail("cannot create copy: " + copy->GetLastError());
    return nullptr;
  }

  // A name that fills its 32-byte field has no terminating zero; the copy
  // keeps the 31 bytes that fit with one.
  if (auto name = self.GetName()) copy->SetName(std::string_view(*name).substr(0, 31));
  copy->SetAttributes(self.GetAttributes());
  copy->SetVersion(self.GetVersion());
  copy->SetModificationNumber(self.GetModificationNumber());
  copy->SetCreationDate(self.GetCreationDate());
  if (modificationDateSet) copy->SetModificationDate(self.GetModificationDate());
  copy->SetType(self.GetType());
  copy->SetCreator(self.GetCreator());
  copy->SetUniqueIdSeed(self.GetUniqueIdSeed());

  // Zero-length chunks, and resources whose type and id the copy already
  // holds, are left out: the copy is a clean database, not an image. The
  // copy's file is written straight from this database's chunks: copying
  // them into the copy's table would only be undone by its Close. Entries
  // are written as the copy would add them: a resource's type and id, a
  // record's attributes and unique id; the offsets are the copy's own.
  std::vector<ChunkToWrite> chosen;
  chosen.reserve(Count());
  if (kind == PalmDatabaseKind::Resource) {
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(Count());
    for (std::size_t i = 0; i < Chunks().size(); ++i) {
      const auto& entry = Chunks()[i].resourceEntry;
      const WritePiece bytes = bytesOf(i);
      if (bytes.Size() == 0 || !seen.insert((std::uint64_t{entry.type} << 16) | entry.id).second) continue;
      chosen.push_back({entry, {}, bytes});
    }
  } else if (kind == PalmDatabaseKind::Record) {
    for (std::size_t i = 0; i < Chunks().size(); ++i) {
      const WritePiece bytes = bytesOf(i);
      if (bytes.Size() != 0) chosen.push_back({{}, Chunks()[i].recordEntry, bytes});
    }
  } else {
    copy->CloseWithoutSaving();
    Fail("unknown database kind");
    return nullptr;
  }
  if (!content.appInfo.empty()) copy->SetAppInfo(content.appInfo);
  if (!content.sortInfo.empty()) copy->SetSortInfo(content.sortInfo);

  if (!copy->SaveChunks(chosen, existing)) {
    Fail("cannot write copy: " + copy->GetLastError());
    copy->CloseWithoutSaving();
    return nullptr;
  }
  copy->CloseWithoutSaving();
  return copy;
}

std::expected<void, CopyFailure> PalmDatabase::CopyFile(const std::string& source, PalmDatabaseKind kind,
                                                        const std::string& destination, ExistingFile existing) {
  PalmDatabase from(source, kind);
  auto loadFailure = [&from](std::string reason) {
    return std::unexpected(CopyFailure{true, reason.empty() ? from.GetLastError() : std::move(reason)});
  };
  if (source.empty()) return loadFailure("no path given");
  if (from.GetKind() == PalmDatabaseKind::Unknown) return loadFailure("unknown database kind");
  auto file = OpenFileForLoad(source, false, false);
  if (!file) return loadFailure(file.error());

  const InputFile* leftIn = nullptr;
  if (file->Size() == 0) {
    // An empty file loads as a new database, which has no chunks.
    if (!from.Open(false, false, false)) return loadFailure({});
  } else {
    auto loaded = ParseDatabaseLeavingChunks(*file, from.GetKind());
    if (!loaded) return loadFailure(loaded.error());
    from.d->Loaded(std::move(*loaded), true);
    leftIn = &*file;
  }
  if (!from.d->WriteCopy(from, destination, existing, leftIn)) {
    return std::unexpected(CopyFailure{false, from.GetLastError()});
  }
  return {};
}

}  // namespace palmdb
