// Standard MIDI Files: the RIFF wrapper, the header, the chunks and the
// tracks' events, read once.
#include "smf_reader.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "byteio/byte_reader.h"
#include "byteio/reason_text.h"
#include "tick_clock.h"

namespace midi {
namespace {

using byteio::ByteOrder;
using byteio::ByteReader;
using byteio::FormatText;

constexpr std::size_t kChunkHeaderBytes = 8;

// Reads one track's events into what is collected. A track ends at its
// end-of-track event or at the end of its chunk; an event cut off by the end
// of the chunk ends the track at the event before it. Refuses a track that
// cannot be read at all.
std::expected<void, std::string> ReadTrack(std::size_t chunkStart, std::size_t chunkSize, int number,
                                           std::int64_t maxEvents, SmfContent& out) {
  bool zeroTempoSeen = false;
  const auto walk = WalkTrack(out.smf.subspan(chunkStart, chunkSize), number, maxEvents, out.eventsRead,
                              [&](const TrackEvent& event) {
    const auto at = static_cast<std::uint32_t>(chunkStart + event.dataOffset);
    const auto size = static_cast<std::uint32_t>(event.data.size());
    if (event.status < 0xF0) {
      if ((event.status & 0xF0) == 0x90 && event.data[1] > 0) ++out.notes;
      out.events.push_back({event.tick, at, size, event.status});
    } else if (event.status == 0xF0) {
      // A message split into escaped packets (0xF7) is left out whole: the
      // synthesizer only takes complete messages.
      if (!event.data.empty() && event.data.back() == 0xF7) out.events.push_back({event.tick, at, size, 0xF0});
    } else if (event.status == 0xFF && event.metaType == 0x51 && event.data.size() >= 3) {
      // A tempo of 0 cannot be played: the tempo before it stays.
      if (const std::uint32_t tempo = TempoOf(event); tempo != 0)
        out.tempos.push_back({event.tick, tempo});
      else if (!std::exchange(zeroTempoSeen, true))
        out.warnings.push_back(FormatText("track %d: a tempo of 0 is ignored", number));
    }
  });
  if (!walk) return std::unexpected(walk.error());
  if (walk->cut)
    out.warnings.push_back(FormatText("track %d: its last event is cut off; the track ends before it", number));
  out.lastTick = std::max(out.lastTick, walk->lastTick);
  return {};
}

// The Standard MIDI File inside a RIFF 'RMID' file: its 'data' chunk.
std::expected<std::span<const std::uint8_t>, std::string> UnwrapRiff(std::span<const std::uint8_t> file,
                                                                     std::vector<std::string>& warnings) {
  ByteReader in(file, ByteOrder::Little);
  in.Seek(8);
  if (in.ReadBytes(4).size() != 4 || !StartsWith(file, 8, "RMID"))
    return std::unexpected("a RIFF file that is not a RIFF MIDI ('RMID') file");
  // Each pass moves on by at least a chunk header.
  while (in.Remaining() >= kChunkHeaderBytes) {
    const bool isData = StartsWith(file, in.Offset(), "data");
    in.Skip(4);
    std::uint32_t size = in.Read32();
    if (size > in.Remaining()) {
      if (!isData) break;
      warnings.push_back("the RIFF 'data' chunk is cut off by the end of the file");
      size = static_cast<std::uint32_t>(in.Remaining());
    }
    if (isData) return file.subspan(in.Offset(), size);
    in.Skip(std::min<std::size_t>(std::size_t{size} + (size & 1),
                                  in.Remaining()));  // chunks are padded to even sizes
  }
  return std::unexpected("the RIFF MIDI file has no 'data' chunk");
}

// The header chunk: format, track count and timing.
std::expected<std::uint32_t, std::string> ReadHeader(SmfContent& out) {
  ByteReader in(out.smf);
  in.Skip(4);
  const std::uint32_t headerLength = in.Read32();
  out.format = in.Read16();
  out.declaredTracks = in.Read16();
  const std::uint16_t division = in.Read16();
  if (!in.Ok() || headerLength < 6) return std::unexpected("the MIDI file's header chunk is cut off");
  if (headerLength > out.smf.size() - kChunkHeaderBytes)
    return std::unexpected("the MIDI file's header chunk runs past the end of the file");
  if (out.format == 2)
    return std::unexpected("format 2 MIDI files (independent sequences) are not supported");
  if (out.format > 2) return std::unexpected(FormatText("unknown MIDI file format %d", out.format));

  if (division & 0x8000) {
    const int fps = -static_cast<std::int8_t>(division >> 8);
    if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
      return std::unexpected(FormatText("unknown SMPTE frame rate %d", fps));
    out.smpteFramesPerSecond = fps;
    out.ticksPerFrame = division & 0xFF;
    if (out.ticksPerFrame == 0) return std::unexpected("the MIDI file gives 0 ticks a frame");
  } else {
    out.ticksPerQuarter = division;
    if (out.ticksPerQuarter == 0) return std::unexpected("the MIDI file gives 0 ticks a quarter note");
  }
  return headerLength;
}

}  // namespace

bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char (&id)[5]) {
  return bytes.size() >= at && bytes.size() - at >= 4 &&
         std::equal(id, id + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::expected<SmfContent, std::string> ReadSmf(std::span<const std::uint8_t> file, std::int64_t maxEvents) {
  SmfContent out;
  out.smf = file;
  if (StartsWith(file, 0, "RIFF")) {
    auto inner = UnwrapRiff(file, out.warnings);
    if (!inner) return std::unexpected(inner.error());
    out.smf = *inner;
  }
  if (!StartsWith(out.smf, 0, "MThd")) return std::unexpected("not a Standard MIDI File (no 'MThd' header)");
  // Offsets of events into the file are kept in 32 bits.
  if (out.smf.size() > UINT32_MAX) return std::unexpected("the MIDI file is larger than 4 GB");
  const auto headerLength = ReadHeader(out);
  if (!headerLength) return std::unexpected(headerLength.error());

  // Chunks after the header: tracks up to the declared count (a format 0 file
  // that declares two is read as two), other chunks skipped. Each pass moves
  // on by at least a chunk header.
  ByteReader in(out.smf);
  in.Seek(kChunkHeaderBytes + *headerLength);
  while (in.Remaining() >= kChunkHeaderBytes && out.tracks < out.declaredTracks) {
    const bool isTrack = StartsWith(out.smf, in.Offset(), "MTrk");
    in.Skip(4);
    std::size_t length = in.Read32();
    if (length > in.Remaining()) {
      if (isTrack)
        out.warnings.push_back(FormatText("track %d is cut off by the end of the file", out.tracks + 1));
      length = in.Remaining();
    }
    const std::size_t start = in.Offset();
    in.Skip(length);
    if (!isTrack) continue;
    ++out.tracks;
    if (auto read = ReadTrack(start, length, out.tracks, maxEvents, out); !read)
      return std::unexpected(read.error());
  }
  if (out.tracks == 0) return std::unexpected("the MIDI file holds no tracks");
  if (out.tracks < out.declaredTracks)
    out.warnings.push_back(
        FormatText("the header declares %d tracks but the file holds %d", out.declaredTracks, out.tracks));
  return out;
}

std::expected<MidiInfo, std::string> DescribeMidi(const SmfContent& content, const MidiLimits& limits) {
  // Lengths are summed as microseconds times ticks a quarter (below 2^16) in
  // 64 bits: a longer limit than this could overflow.
  const std::int64_t maxLengthUs = std::clamp<std::int64_t>(limits.maxLengthUs, 0, INT64_MAX >> 16);
  TickClock clock(content, maxLengthUs);
  const auto length = clock.At(content.lastTick, 1'000'000);
  if (!length) return TooLong(maxLengthUs);
  MidiInfo info;
  info.format = content.format;
  info.tracks = content.tracks;
  info.declaredTracks = content.declaredTracks;
  info.ticksPerQuarter = content.ticksPerQuarter;
  info.smpteFramesPerSecond = content.smpteFramesPerSecond;
  info.ticksPerFrame = content.ticksPerFrame;
  info.lengthUs = *length;
  info.lastTick = content.lastTick;
  info.events = content.eventsRead;
  info.notes = content.notes;
  info.tempoChanges = static_cast<int>(content.tempos.size());
  info.warnings = content.warnings;
  info.smf.assign(content.smf.begin(), content.smf.end());
  return info;
}

}  // namespace midi
