#include "soundexport/sound_prc.h"

#include <algorithm>
#include <cstdio>

#include "palmdb/palm_database.h"
#include "soundexport/names.h"

namespace soundexport {

namespace {
void SetWhy(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
}
}  // namespace

SoundPrcSize SoundPrcSizeFor(std::uint64_t waveBytes, std::string_view outputPath) {
  const std::uint64_t slices = waveBytes == 0 ? 1 : (waveBytes + kSliceBytes - 1) / kSliceBytes;
  const std::uint64_t nameBytes = MakeSoundDatabaseName(outputPath).record().size();
  // The header, one entry per slice and one for the name, the placeholder,
  // then the slices and the name back to back.
  return {slices, palmdb::kHeaderSize + (slices + 1) * palmdb::kResourceEntrySize + palmdb::kPlaceholderSize +
                      waveBytes + nameBytes};
}

bool WriteSoundPrc(const std::string& path, std::span<const std::uint8_t> data, std::string* why,
                   palmdb::ExistingFile existing) {
  // Four-character slice types have room for three digits: w000 to w999.
  if (data.size() > kMaxWaveBytes) {
    SetWhy(why, "the sound is too long for a Palm sound database");
    return false;
  }

  // A scratch database is built in memory without touching the file; Save
  // then writes it to a new file that replaces the old one only when complete.
  palmdb::PalmDatabase db(path, palmdb::PalmDatabaseKind::Resource);
  if (!db.Open(false, false, true)) {
    SetWhy(why, db.GetLastError());
    return false;
  }
  const SoundDatabaseName name = MakeSoundDatabaseName(path);
  db.SetName(name.name());
  db.SetType(sounddb::kDatabaseType);
  db.SetCreator(sounddb::kDatabaseCreator);

  bool added = true;
  std::size_t pos = 0;
  unsigned slice = 0;
  do {  // an empty sound still gets its one, empty slice
    const std::size_t len = std::min(kSliceBytes, data.size() - pos);
    char type[8];
    std::snprintf(type, sizeof type, "w%03u", slice);
    std::uint16_t id = 1;
    added = added && db.AddResource(type, id, data.subspan(pos, len), true, false);
    ++slice;
    pos += len;
  } while (pos < data.size());

  std::uint16_t id = 1;
  const std::string_view record = name.record();
  added = added && db.AddResource(sounddb::kNameType, id,
                                  {reinterpret_cast<const std::uint8_t*>(record.data()), record.size()},
                                  true, false);
  if (!added) {
    SetWhy(why, "cannot add the sound to the database");
    db.CloseWithoutSaving();
    return false;
  }
  const bool saved = db.Save(existing);
  if (!saved) SetWhy(why, db.GetLastError());
  db.CloseWithoutSaving();
  return saved;
}

}  // namespace soundexport
