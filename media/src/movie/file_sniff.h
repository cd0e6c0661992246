// Telling by content which route a file takes into a movie: a classic Mac
// sound file (a resource fork with a 'snd ' resource, bare or in one of its
// containers), a Standard MIDI File, a Palm sound database of ours, or
// anything else, which FFmpeg opens.
// File names are never looked at: ".snd" and ".rsrc" mean different things
// to different systems, and the same content comes under many names.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "filesafe/regular_file.h"
#include "media/result_codes.h"

namespace media {

enum class FileKind {
  Other,             // for FFmpeg
  MacSound,          // a resource fork with at least one 'snd ' resource
  MacWithoutSound,   // a resource fork, but with no 'snd ' resource
  Midi,              // a Standard MIDI File, bare or in a RIFF 'RMID' file
  SoundDatabase,     // a Palm sound database of ours (type SNDS, creator Qvw8)
};

struct SniffedFile {
  FileKind kind = FileKind::Other;
  std::vector<std::uint8_t> fork;  // for MacSound: the resource fork, taken out of its container
};

// Reads the start of the open file and, only when that start could be one of
// the Mac containers, the whole file (Mac sound files are read whole to find
// their resource map, at the end of the fork; see
// macsound::CouldBeResourceFile). What the file is, or ioErr when it cannot
// be read; a file that could not be opened as a movie by any route is Other.
// It reads from the start whatever the descriptor's position, and leaves
// that position anywhere.
std::expected<SniffedFile, OSErr> SniffFile(const filesafe::OpenedFile& file);

}  // namespace media
