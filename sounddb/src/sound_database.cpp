#include "sounddb/sound_database.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "byteio/byte_reader.h"
#include "byteio/reason_text.h"
#include "filesafe/regular_file.h"
#include "filesafe/resumed_io.h"
#include "palmdb/palm_database.h"
#include "sounddb/database_name.h"

namespace sounddb {

namespace {

// The largest file that can hold a sound database of ours: the header, a
// list entry for every slice and the name, and every slice full; with room
// to spare for a name record and padding.
constexpr std::uint64_t kMaxFileBytes =
    kHeaderBytes + (kMaxSlices + 1) * palmdb::kResourceEntrySize + 2 + kMaxWaveBytes + 4096;

// The slice number of a resource type "wNNN", or nullopt for any other type.
std::optional<unsigned> SliceNumber(std::string_view type) {
  if (type.size() != 4 || type[0] != 'w') return std::nullopt;
  unsigned n = 0;
  for (char c : type.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}


// The name in a 'wavn' record: its bytes up to the first zero, at most 31.
std::string NameFromRecord(std::span<const std::uint8_t> record) {
  const auto cut = record.first(std::min<std::size_t>(record.size(), 31));
  const auto end = std::find(cut.begin(), cut.end(), std::uint8_t{0});
  return Windows1252ToUtf8(cut.first(static_cast<std::size_t>(end - cut.begin())));
}

// Why bytes are not a WAVE file that a reader can take as it is, or nullopt
// when they are: the RIFF and WAVE tags, a RIFF size within the bytes, every
// chunk within the RIFF extent, a 'fmt ' chunk of at least 16 bytes and a
// 'data' chunk. Bytes past the RIFF extent are let be: they are not read.
std::optional<std::string> WaveFault(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return std::string("the slices joined are not a RIFF WAVE file");
  }
  byteio::ByteReader reader(bytes, byteio::ByteOrder::Little);
  reader.Skip(4);
  const std::uint32_t riffSize = reader.Read32();
  if (riffSize < 4) {
    return byteio::FormatText("the slices joined are not a whole WAVE file: its RIFF size, %u bytes, leaves no room "
                              "for the WAVE tag",
                              riffSize);
  }
  if (!byteio::Fits(8, riffSize, bytes.size())) {
    return byteio::FormatText("the slices joined are not a whole WAVE file: its RIFF size, %u bytes, runs past "
                              "the %zu bytes stored",
                              riffSize, bytes.size() - 8);
  }
  byteio::ByteReader chunks(bytes.subspan(12, riffSize - 4), byteio::ByteOrder::Little);
  bool format = false, data = false;
  while (chunks.Remaining() > 0) {
    if (chunks.Remaining() < 8) return std::string("the slices joined are not a whole WAVE file: a chunk is cut short");
    const auto id = chunks.ReadBytes(4);
    const std::string name(id.begin(), id.end());
    const std::uint32_t size = chunks.Read32();
    if (size > chunks.Remaining()) {
      return byteio::FormatText("the slices joined are not a whole WAVE file: its '%s' chunk of %u bytes runs "
                                "past the RIFF size",
                                name.c_str(), size);
    }
    if (name == "fmt ") {
      if (size < 16) {
        return byteio::FormatText("the slices joined are not a WAVE file: its 'fmt ' chunk holds %u bytes, "
                                  "fewer than 16",
                                  size);
      }
      format = true;
    }
    if (name == "data") data = true;
    // A chunk of odd size is followed by a pad byte, which the last one may lack.
    chunks.Skip(std::min<std::size_t>(std::size_t{size} + (size & 1), chunks.Remaining()));
  }
  if (!format) return std::string("the slices joined are not a WAVE file: it has no 'fmt ' chunk");
  if (!data) return std::string("the slices joined are not a WAVE file: it has no 'data' chunk");
  return std::nullopt;
}

}  // namespace

std::string SliceName(unsigned n) { return byteio::FormatText("w%03u", n); }

bool LooksLikeSoundDatabase(std::span<const std::uint8_t> bytes) {
  const std::optional<palmdb::PalmDatabaseHeader> header = palmdb::HeaderFromBytes(bytes);
  return header && (header->attributes & palmdb::dmHdrAttrResDB) != 0 &&
         header->type == byteio::FourCC(kDatabaseType) && header->creator == byteio::FourCC(kDatabaseCreator);
}

std::expected<StoredSound, std::string> ReadSoundDatabaseImage(std::span<const std::uint8_t> image) {
  if (image.size() < kHeaderBytes) return std::unexpected(std::string("too short for a Palm database"));
  if (!LooksLikeSoundDatabase(image)) {
    return std::unexpected(std::string("not a Palm sound database (a resource database of type SNDS, creator Qvw8)"));
  }
  if (image.size() > kMaxFileBytes) return std::unexpected(std::string("too large for a Palm sound database"));
  palmdb::PalmDatabase db("sound database", palmdb::PalmDatabaseKind::Resource);
  if (!db.OpenImage(image)) return std::unexpected("cannot be read: " + db.GetLastError());

  // Where each slice stands in the file, and the name record.
  struct Slice {
    unsigned number = 0;
    std::size_t slot = 0;
  };
  std::vector<Slice> slices;
  std::optional<std::string> name;
  const std::vector<palmdb::PalmChunk>& table = db.GetChunkTable();
  for (std::size_t slot = 0; slot < table.size(); ++slot) {
    const palmdb::PalmChunk& chunk = table[slot];
    const std::string type = palmdb::CodeToFourChar(chunk.resourceEntry.type);
    if (const std::optional<unsigned> n = SliceNumber(type)) {
      if (slices.size() == kMaxSlices) {
        return std::unexpected(byteio::FormatText("more than %zu sound slices", kMaxSlices));
      }
      if (chunk.data.size() > kSliceBytes) {
        return std::unexpected(byteio::FormatText("slice %s holds %zu bytes, more than %zu", type.c_str(),
                                                  chunk.data.size(), kSliceBytes));
      }
      slices.push_back({*n, slot});
    } else if (type == kNameType && !name) {
      name = NameFromRecord(chunk.data);
    }
  }
  if (slices.empty()) return std::unexpected(std::string("holds no sound (no slice w000)"));

  // Every number from w000 up must be there once, in that order in the file.
  std::vector<Slice> byNumber = slices;
  std::sort(byNumber.begin(), byNumber.end(), [](const Slice& a, const Slice& b) {
    return a.number != b.number ? a.number < b.number : a.slot < b.slot;
  });
  for (std::size_t i = 0; i < byNumber.size(); ++i) {
    if (byNumber[i].number != i) {
      if (i > 0 && byNumber[i].number == byNumber[i - 1].number) {
        return std::unexpected("slice " + SliceName(byNumber[i].number) + " appears twice");
      }
      return std::unexpected("slice " + SliceName(static_cast<unsigned>(i)) + " is missing");
    }
  }
  for (std::size_t i = 1; i < slices.size(); ++i) {
    if (slices[i].number < slices[i - 1].number) {
      return std::unexpected("slices are out of order: " + SliceName(slices[i - 1].number) + " stands before " +
                             SliceName(slices[i].number) + " in the file");
    }
  }

  StoredSound sound;
  std::size_t total = 0;
  for (const Slice& s : slices) total += table[s.slot].data.size();
  sound.wave.reserve(total);
  for (const Slice& s : slices) {
    const std::vector<std::uint8_t>& data = table[s.slot].data;
    sound.wave.insert(sound.wave.end(), data.begin(), data.end());
  }
  if (sound.wave.empty()) return std::unexpected(std::string("the stored sound is empty"));
  if (auto fault = WaveFault(sound.wave)) return std::unexpected(std::move(*fault));
  sound.name = name.value_or("");
  return sound;
}

std::expected<std::vector<std::uint8_t>, std::string> ReadSoundDatabaseFile(const std::string& path) {
  auto file = filesafe::OpenRegularFile(path);
  if (!file) {
    switch (file.error()) {
      case filesafe::FileFault::NoPath:
        return std::unexpected(std::string("no such file"));
      case filesafe::FileFault::Missing:
        return std::unexpected(std::string("no such file"));
      case filesafe::FileFault::NotAFile:
        return std::unexpected(std::string("is not a regular file"));
      case filesafe::FileFault::Unreadable:
        break;
    }
    return std::unexpected(std::string("cannot be read"));
  }
  if (file->size > kMaxFileBytes) return std::unexpected(std::string("too large for a Palm sound database"));
  // One byte more than the size seen, so that a file that grew is noticed.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(file->size) + 1);
  const auto got = filesafe::ReadFully(file->fd.Get(), image);
  if (!got) return std::unexpected(std::string("cannot be read"));
  if (*got > file->size) return std::unexpected(std::string("changed while it was read"));
  image.resize(*got);
  return image;
}

std::expected<StoredSound, std::string> ReadSoundDatabase(const std::string& path) {
  const auto image = ReadSoundDatabaseFile(path);
  if (!image) return std::unexpected(image.error());
  return ReadSoundDatabaseImage(*image);
}

}  // namespace sounddb
