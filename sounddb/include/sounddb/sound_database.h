// sounddb: the layout of a Palm sound database as this project writes it, and
// its reader. The database is a resource database of type SNDS and creator
// Qvw8 whose resources w000, w001, ... each hold at most kSliceBytes of a
// WAVE file (16-bit mono 11025 Hz), plus a 'wavn' resource with its name.
// Joined in order the slices give the WAVE file back, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace sounddb {

inline constexpr std::size_t kSliceBytes = 63940;
inline constexpr std::size_t kMaxSlices = 1000;  // w000 .. w999: three digits
inline constexpr std::uint64_t kMaxWaveBytes = std::uint64_t{kSliceBytes} * kMaxSlices;
inline constexpr char kDatabaseType[] = "SNDS";
inline constexpr char kDatabaseCreator[] = "Qvw8";
inline constexpr char kNameType[] = "wavn";
// The header bytes LooksLikeSoundDatabase needs.
inline constexpr std::size_t kHeaderBytes = 78;

// The resource type of slice n: "w000" to "w999".
std::string SliceName(unsigned n);

// True when header (the first bytes of a file, at least kHeaderBytes) is the
// header of a resource database of type SNDS and creator Qvw8.
bool LooksLikeSoundDatabase(std::span<const std::uint8_t> header);

struct StoredSound {
  std::vector<std::uint8_t> wave;  // the slices joined: a RIFF WAVE file
  std::string name;                // the 'wavn' name in UTF-8; empty when there is none
};

// Reads the sound database at path (or held in image). Refused, with a reason
// that reads after "PATH: ", when it is not a sound database of ours, when a
// slice is missing, appears twice, stands out of order in the file or is
// longer than kSliceBytes, when there are more than kMaxSlices, and when the
// joined bytes are empty or not a whole WAVE file (RIFF and WAVE tags, sizes
// within the bytes, a 'fmt ' and a 'data' chunk). A database without a 'wavn'
// resource is read, with an empty name: the sound does not need it.
std::expected<StoredSound, std::string> ReadSoundDatabase(const std::string& path);
std::expected<StoredSound, std::string> ReadSoundDatabaseImage(std::span<const std::uint8_t> image);

// The bytes of the file at path, read whole, for ReadSoundDatabaseImage: the
// half of ReadSoundDatabase that can fail without the file being at fault
// (it is missing, not a regular file, unreadable, changed while read), kept
// apart so that a caller can tell such a failure from a damaged database.
// A file too large for any sound database is refused here too.
std::expected<std::vector<std::uint8_t>, std::string> ReadSoundDatabaseFile(const std::string& path);

}  // namespace sounddb
