// Writing a sound database: WAVE bytes cut into resources w000, w001, ... of
// at most kSliceBytes plus a 'wavn' name resource, in a resource database of
// type SNDS and creator Qvw8 (the layout in sounddb/sound_database.h).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "palmdb/palm_database.h"
#include "sounddb/sound_database.h"

namespace sounddb {

// What WriteSoundPrc makes of waveBytes of WAVE data written to outputPath:
// the number of slices (an empty sound still gets one) and the size of the
// file in bytes.
struct SoundPrcSize {
  std::uint64_t slices = 0;
  std::uint64_t fileBytes = 0;
};
SoundPrcSize SoundPrcSizeFor(std::uint64_t waveBytes, std::string_view outputPath);

// Writes the sound database for data to path. The file is replaced only once
// the new one is complete, so a failure leaves what was there; with
// ExistingFile::Keep, a file that stands at path when the new one is complete
// is never replaced. Fails, saying why, when data is too long to number or
// the file cannot be written.
std::expected<void, std::string> WriteSoundPrc(const std::string& path, std::span<const std::uint8_t> data,
                                               palmdb::ExistingFile existing = palmdb::ExistingFile::Replace);
// The same for WAVE bytes that lie in a file (a WritePiece of it): the slices
// go from that file to the database's file, and are never held in memory.
std::expected<void, std::string> WriteSoundPrc(const std::string& path, const palmdb::WritePiece& data,
                                               palmdb::ExistingFile existing = palmdb::ExistingFile::Replace);

}  // namespace sounddb
