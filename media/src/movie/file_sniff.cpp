/*
 * Runs content tests in a fixed order on one prefix, and the first match decides. Only a possible
 * Mac resource file is read further, and whatever matches nothing keeps the default kind, Other.
 */
#include "file_sniff.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <span>

#include "byteio/byte_reader.h"
#include "filesafe/regular_file.h"
#include "filesafe/resumed_io.h"
#include "file_check.h"
#include "macsound/mac_containers.h"
#include "macsound/mac_resource_fork.h"
#include "midi/midi_file.h"
#include "sounddb/sound_database.h"

namespace media {

std::expected<SniffedFile, OSErr> SniffFile(const filesafe::OpenedFile& file) {
  SniffedFile out;
  const int fd = file.fd.Get();
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(ioErr);

  std::array<std::uint8_t, macsound::kContainerPrefixBytes> buffer{};
  const auto got = filesafe::ReadFully(fd, buffer);
  if (!got) return std::unexpected(ioErr);
  // Cut to the bytes read, so a short file's zero filler is not tested.
  const std::span<const std::uint8_t> prefix(buffer.data(), *got);

  // First: a database's header starts with its name, which may be any text.
  if (sounddb::LooksLikeSoundDatabase(prefix)) {
    out.kind = FileKind::SoundDatabase;
    return out;
  }
  if (midi::LooksLikeMidiFile(prefix)) {
    out.kind = FileKind::Midi;
    return out;
  }
  if (!macsound::CouldBeResourceFile(prefix, file.size)) return out;

  // (A file that grew since it was opened is read as far as its size then.)
  std::vector<std::uint8_t> whole(std::max<std::size_t>(static_cast<std::size_t>(file.size), prefix.size()));
  std::copy(prefix.begin(), prefix.end(), whole.begin());
  // Continues where the prefix read stopped: with a 100-byte prefix and a size of 1000, up to 900
  // bytes follow.
  const auto rest = filesafe::ReadFully(fd, std::span(whole).subspan(prefix.size()));
  if (!rest) return std::unexpected(ioErr);
  // Drops the unfilled tail if the file shrank meanwhile.
  whole.resize(prefix.size() + *rest);

  auto fork = macsound::ExtractResourceFork(whole);
  // The prefix was only a hint, so a failed extraction means Other, not an error.
  if (!fork) return out;
  if (!macsound::FindFirstResource(*fork, byteio::FourCC("snd "))) {
    out.kind = FileKind::MacWithoutSound;
    return out;
  }
  out.kind = FileKind::MacSound;
  out.fork = std::move(*fork);
  return out;
}

}  // namespace media
