// Standard MIDI Files: what the reader tells about a file, and its length.
#include "midi/midi_file.h"

#include "smf_reader.h"

namespace midi {

bool LooksLikeMidiFile(std::span<const std::uint8_t> file) {
  return StartsWith(file, 0, "MThd") || (StartsWith(file, 0, "RIFF") && StartsWith(file, 8, "RMID"));
}

std::expected<MidiInfo, std::string> ReadMidiFile(std::span<const std::uint8_t> file, const MidiLimits& limits) {
  auto content = ReadSmf(file, limits.maxEvents);
  if (!content) return std::unexpected(content.error());
  return DescribeMidi(*content, limits);
}

}  // namespace midi
