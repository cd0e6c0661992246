#include "sounddb/sound_prc.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "palmdb/palm_database.h"
#include "sounddb/database_name.h"
#include "sounddb/sound_database.h"

namespace sounddb {

SoundPrcSize SoundPrcSizeFor(std::uint64_t waveBytes, std::string_view outputPath) {
  const std::uint64_t slices = waveBytes == 0 ? 1 : (waveBytes + kSliceBytes - 1) / kSliceBytes;
  const std::uint64_t nameBytes = MakeSoundDatabaseName(outputPath).record().size();
  // The header, one entry per slice and one for the name, the placeholder,
  // then the slices and the name back to back.
  return {slices, palmdb::kHeaderSize + (slices + 1) * palmdb::kResourceEntrySize + palmdb::kPlaceholderSize +
                      waveBytes + nameBytes};
}

std::expected<void, std::string> WriteSoundPrc(const std::string& path, std::span<const std::uint8_t> data,
                                               palmdb::ExistingFile existing) {
  return WriteSoundPrc(path, palmdb::WritePiece::Memory(data), existing);
}

std::expected<void, std::string> WriteSoundPrc(const std::string& path, const palmdb::WritePiece& data,
                                               palmdb::ExistingFile existing) {
  // Four-character slice types have room for three digits: w000 to w999.
  if (data.Size() > kMaxWaveBytes) return std::unexpected(std::string("the sound is too long for a Palm sound database"));

  // A scratch database is made in memory without touching the file; its
  // chunks are written from where the WAVE bytes lie, to a new file that
  // replaces the old one only when complete.
  palmdb::PalmDatabase db(path, palmdb::PalmDatabaseKind::Resource);
  if (!db.Open(false, false, true)) return std::unexpected(db.GetLastError());
  const SoundDatabaseName name = MakeSoundDatabaseName(path);
  db.SetName(name.name());
  db.SetType(kDatabaseType);
  db.SetCreator(kDatabaseCreator);

  std::vector<palmdb::ChunkToWrite> chunks;
  chunks.reserve(data.Size() / kSliceBytes + 2);
  std::uint64_t pos = 0;
  unsigned slice = 0;
  do {  // an empty sound still gets its one, empty slice
    const std::uint64_t len = std::min<std::uint64_t>(kSliceBytes, data.Size() - pos);
    chunks.push_back({{*palmdb::FourCharToCode(SliceName(slice)), 1, 0}, {}, data.Part(pos, len)});
    ++slice;
    pos += len;
  } while (pos < data.Size());

  const std::string_view record = name.record();
  chunks.push_back({{*palmdb::FourCharToCode(kNameType), 1, 0},
                    {},
                    palmdb::WritePiece::Memory({reinterpret_cast<const std::uint8_t*>(record.data()), record.size()})});
  // A scratch database: it is never saved again as it goes.
  if (!db.SaveChunks(chunks, existing)) return std::unexpected(db.GetLastError());
  return {};
}

}  // namespace sounddb
