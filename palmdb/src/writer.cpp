// Writing a database: laying it out as a file image, and storing that image
// over the database's path or as a new database elsewhere.
#include <algorithm>

#include "byte_order.h"
#include "database_state.h"
#include "file_io.h"
#include "file_layout.h"

namespace palmdb {

std::expected<std::vector<std::uint8_t>, std::string> LayOutDatabase(DatabaseContent& content,
                                                                     PalmDatabaseKind kind) {
  const std::size_t entrySize = EntrySize(kind);
  if (entrySize == 0) return std::unexpected(std::string("unknown database kind"));
  auto& chunks = content.chunks;
  if (chunks.size() > kMaxChunks) {
    return std::unexpected("too many chunks for one database (" + std::to_string(chunks.size()) + ")");
  }
  const std::uint64_t appInfoSize = content.appInfo.size();
  const std::uint64_t sortInfoSize = content.sortInfo.size();

  // The size comes first, so the image is allocated once and every offset
  // is known to fit the file's 32-bit fields.
  const std::uint64_t dataStart =
      kHeaderSize + chunks.size() * entrySize + kPlaceholderSize + appInfoSize + sortInfoSize;
  std::uint64_t size = dataStart;
  for (const auto& chunk : chunks) size += chunk.data.size();
  if (size > 0xFFFFFFFFu) {
    return std::unexpected("database too large for 32-bit offsets (" + std::to_string(size) + " bytes)");
  }

  auto& header = content.header;
  header.numberOfEntries = static_cast<std::uint16_t>(chunks.size());
  const auto firstBlock = static_cast<std::uint32_t>(kHeaderSize + chunks.size() * entrySize + kPlaceholderSize);
  header.appInfoOffset = appInfoSize != 0 ? firstBlock : 0;
  header.sortInfoOffset = sortInfoSize != 0 ? static_cast<std::uint32_t>(firstBlock + appInfoSize) : 0;

  std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
  ByteWriter out(image);
  WriteHeader(out, header);
  auto offset = static_cast<std::uint32_t>(dataStart);
  for (auto& chunk : chunks) {
    // Zero-length chunks keep their entry: they share the next chunk's offset.
    if (kind == PalmDatabaseKind::Resource) {
      chunk.resourceEntry.localOffset = offset;
      WriteResourceEntry(out, chunk.resourceEntry);
    } else {
      chunk.recordEntry.localOffset = offset;
      WriteRecordEntry(out, chunk.recordEntry);
    }
    offset += chunk.length();
  }
  out.Write16(0);  // placeholder
  out.WriteBytes(content.appInfo);
  out.WriteBytes(content.sortInfo);
  for (const auto& chunk : chunks) out.WriteBytes(chunk.data);
  if (!out.Ok() || out.Offset() != image.size()) {
    return std::unexpected(std::string("internal error: image size mismatch"));
  }
  return image;
}

std::optional<std::vector<std::uint8_t>> PalmDatabase::BuildImage() {
  if (!d->open) {
    // A closed database stands for the file as it is.
    auto bytes = ReadWholeFile(d->path);
    if (!bytes) {
      d->Fail(bytes.error());
      return std::nullopt;
    }
    if (bytes->empty()) {
      d->Fail("file is empty");
      return std::nullopt;
    }
    return std::move(*bytes);
  }
  if (!d->modificationDateSet) d->content.header.modificationDate = PalmTimeNow();
  auto image = LayOutDatabase(d->content, d->kind);
  if (!image) {
    d->Fail(image.error());
    return std::nullopt;
  }
  return std::move(*image);
}

bool PalmDatabase::Save() {
  auto image = BuildImage();
  if (!image) return false;
  if (image->empty()) return d->Fail("nothing to write");
  if (auto written = WriteFileAtomically(d->path, *image); !written) return d->Fail(written.error());
  d->modified = false;
  return true;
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

std::unique_ptr<PalmDatabase> PalmDatabase::SaveCopyAs(std::string path) const {
  auto copy = std::make_unique<PalmDatabase>(std::move(path), d->kind);
  if (!copy->Open(true, true, false)) {
    d->Fail("cannot create copy: " + copy->GetLastError());
    return nullptr;
  }

  if (auto name = GetName()) copy->SetName(*name);
  copy->SetAttributes(GetAttributes());
  copy->SetVersion(GetVersion());
  copy->SetModificationNumber(GetModificationNumber());
  copy->SetCreationDate(GetCreationDate());
  if (d->modificationDateSet) copy->SetModificationDate(GetModificationDate());
  copy->SetType(GetType());
  copy->SetCreator(GetCreator());
  copy->SetUniqueIdSeed(GetUniqueIdSeed());

  // Zero-length chunks, and resources whose type and id the copy already
  // holds, are left out: the copy is a clean database, not an image.
  const std::uint32_t count = GetChunkCount();
  if (d->kind == PalmDatabaseKind::Resource) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (auto resource = GetResourceAt(i)) {
        copy->AddResource(resource->type, resource->id, resource->data, false, false);
      }
    }
  } else if (d->kind == PalmDatabaseKind::Record) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (auto record = GetRecordAt(i)) {
        copy->AddRecord(record->uniqueId, record->data, record->attributes, 0xFFFF, true);
      }
    }
  } else {
    copy->CloseWithoutSaving();
    d->Fail("unknown database kind");
    return nullptr;
  }
  if (auto block = GetAppInfo()) copy->SetAppInfo(*block);
  if (auto block = GetSortInfo()) copy->SetSortInfo(*block);

  if (!copy->Close()) {
    d->Fail("cannot write copy: " + copy->GetLastError());
    return nullptr;
  }
  return copy;
}

}  // namespace palmdb
