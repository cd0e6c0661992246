/*
 * Locates a soundfont by existence alone and, as a separate step, judges a file by its first 12
 * bytes, so a path that FindSoundfont returns can still fail LooksLikeSoundfont.
 */
#include "soundfont.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "byteio/reason_text.h"
#include "media/midi_source.h"

namespace media {
namespace {

bool IsFile(const std::string& path) {
  // With an error code passed in, a failed query does not throw but counts as no file.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

bool LooksLikeSoundfont(const std::string& path) {
  std::array<char, 12> head{};
  std::ifstream in(path, std::ios::binary);
  in.read(head.data(), head.size());
  // A file that cannot be opened or has fewer than 12 bytes ends here.
  if (in.gcount() != static_cast<std::streamsize>(head.size())) return false;
  const std::string_view riff(head.data(), 4), form(head.data() + 8, 4);
  return riff == "RIFF" && (form == "sfbk" || form == "DLS ");
}

std::expected<std::string, std::string> FindSoundfont() {
  // An empty variable counts as unset; a named file that is missing is an error, with no fallback
  // to the defaults.
  if (const char* named = std::getenv("QUAVETTE_SOUNDFONT"); named != nullptr && *named != '\0') {
    if (IsFile(named)) return std::string(named);
    return std::unexpected(
        byteio::FormatText("the soundfont %s (named by QUAVETTE_SOUNDFONT) does not exist", named));
  }
  for (const char* path : kDefaultSoundfonts)
    if (IsFile(path)) return std::string(path);
  return std::unexpected(
      byteio::FormatText("no soundfont to play MIDI music: looked for %s and %s (install timgm6mb-soundfont "
                         "or set QUAVETTE_SOUNDFONT)",
                         kDefaultSoundfonts[0], kDefaultSoundfonts[1]));
}

}  // namespace media
