// Standard MIDI Files: chunks, track events and the tempo map.
#include "midi/midi_file.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "byteio/byte_reader.h"
#include "byteio/reason_text.h"
#include "midi_track.h"

namespace media {
namespace {

constexpr std::size_t kChunkHeaderBytes = 8;

// What the file as a whole collects while its tracks are read.
struct Collected {
  std::vector<TempoChange> tempos;  // in file order: track by track
  std::int64_t lastTick = 0;
  std::int64_t events = 0;
  std::int64_t notes = 0;
  std::vector<std::string> warnings;
};

// Reads one track's events into what is collected. A track ends at its
// end-of-track event or at the end of its chunk; an event cut off by the end
// of the chunk ends the track at the event before it. Refuses a track that
// cannot be read at all.
std::expected<void, std::string> ReadTrack(std::span<const std::uint8_t> chunk, int number,
                                           std::int64_t maxEvents, Collected& out) {
  bool zeroTempoSeen = false;
  const auto walk = WalkTrack(chunk, number, maxEvents, out.events, [&](const TrackEvent& event) {
    if ((event.status & 0xF0) == 0x90 && event.data[1] > 0) ++out.notes;
    if (event.status == 0xFF && event.metaType == 0x51 && event.data.size() >= 3) {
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

std::unexpected<std::string> TooLong(std::int64_t maxLengthUs) {
  return std::unexpected(
      FormatText("the music would last more than %.0f hours", static_cast<double>(maxLengthUs) / 3.6e9));
}

// Microseconds from tick 0 to lastTick under metrical timing, the tempo
// changes of all tracks merged. Integer arithmetic throughout: the sum is
// kept in microseconds times ticks-per-quarter and divided once.
std::expected<std::int64_t, std::string> MetricalLength(std::vector<TempoChange> tempos,
                                                        std::int64_t lastTick, int ticksPerQuarter,
                                                        std::int64_t maxLengthUs) {
  // Tracks were read one after another: a stable sort by tick keeps the file
  // order among changes at the same tick, so the later one wins.
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  const auto limit = static_cast<std::uint64_t>(maxLengthUs) * static_cast<std::uint64_t>(ticksPerQuarter);
  std::uint64_t sum = 0;
  std::int64_t tick = 0;
  std::uint32_t tempo = kDefaultTempo;
  auto add = [&](std::int64_t untilTick) {
    auto ticks = static_cast<std::uint64_t>(untilTick - tick);
    if (ticks > (limit - sum) / tempo) return false;
    sum += ticks * tempo;
    tick = untilTick;
    return true;
  };
  for (const TempoChange& change : tempos) {
    if (!add(change.tick)) break;
    tempo = change.usPerQuarter;
  }
  if (tick != lastTick && !add(lastTick)) return TooLong(maxLengthUs);
  return static_cast<std::int64_t>((sum + static_cast<std::uint64_t>(ticksPerQuarter) / 2) /
                                   static_cast<std::uint64_t>(ticksPerQuarter));
}

// Microseconds under SMPTE timing, where a tick is a fixed fraction of a
// second; 29 frames a second stands for 30000/1001 (drop-frame).
std::expected<std::int64_t, std::string> SmpteLength(std::int64_t lastTick, int framesPerSecond,
                                                     int ticksPerFrame, std::int64_t maxLengthUs) {
  // Ticks a second as the fraction num/den.
  std::int64_t num = std::int64_t{framesPerSecond} * ticksPerFrame;
  std::int64_t den = 1;
  if (framesPerSecond == 29) {
    num = 30000LL * ticksPerFrame;
    den = 1001;
  }
  // Whole units of den seconds apart from the rest, so that no product
  // overflows once the whole units are known to be few enough.
  std::int64_t whole = lastTick / num;
  std::int64_t rest = lastTick % num;
  if (whole > maxLengthUs / 1'000'000 / den + 1) return TooLong(maxLengthUs);
  std::int64_t us = whole * 1'000'000 * den + (rest * 1'000'000 * den + num / 2) / num;
  if (us > maxLengthUs) return TooLong(maxLengthUs);
  return us;
}

// The Standard MIDI File inside a RIFF 'RMID' file: its 'data' chunk.
std::expected<std::span<const std::uint8_t>, std::string> UnwrapRiff(std::span<const std::uint8_t> file,
                                                                     std::vector<std::string>& warnings) {
  ByteReader in(file, ByteOrder::Little);
  in.Seek(8);
  if (in.ReadBytes(4).size() != 4 || file[8] != 'R' || file[9] != 'M' || file[10] != 'I' || file[11] != 'D')
    return std::unexpected("a RIFF file that is not a RIFF MIDI ('RMID') file");
  // Each pass moves on by at least a chunk header.
  while (in.Remaining() >= kChunkHeaderBytes) {
    auto id = in.ReadBytes(4);
    std::uint32_t size = in.Read32();
    if (id.size() != 4) break;
    bool isData = id[0] == 'd' && id[1] == 'a' && id[2] == 't' && id[3] == 'a';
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

bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char (&id)[5]) {
  return bytes.size() >= at + 4 &&
         std::equal(id, id + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

bool LooksLikeMidiFile(std::span<const std::uint8_t> file) {
  return StartsWith(file, 0, "MThd") || (StartsWith(file, 0, "RIFF") && StartsWith(file, 8, "RMID"));
}

std::expected<MidiInfo, std::string> ReadMidiFile(std::span<const std::uint8_t> file,
                                                  const MidiLimits& limits) {
  MidiInfo info;
  Collected collected;
  std::span<const std::uint8_t> smf = file;
  if (StartsWith(file, 0, "RIFF")) {
    auto inner = UnwrapRiff(file, collected.warnings);
    if (!inner) return std::unexpected(inner.error());
    smf = *inner;
  }
  if (!StartsWith(smf, 0, "MThd")) return std::unexpected("not a Standard MIDI File (no 'MThd' header)");

  ByteReader in(smf);
  in.Skip(4);
  std::uint32_t headerLength = in.Read32();
  info.format = in.Read16();
  info.declaredTracks = in.Read16();
  std::uint16_t division = in.Read16();
  if (!in.Ok() || headerLength < 6) return std::unexpected("the MIDI file's header chunk is cut off");
  if (headerLength > smf.size() - kChunkHeaderBytes)
    return std::unexpected("the MIDI file's header chunk runs past the end of the file");
  if (info.format == 2)
    return std::unexpected("format 2 MIDI files (independent sequences) are not supported");
  if (info.format > 2) return std::unexpected(FormatText("unknown MIDI file format %d", info.format));

  if (division & 0x8000) {
    int fps = -static_cast<std::int8_t>(division >> 8);
    if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
      return std::unexpected(FormatText("unknown SMPTE frame rate %d", fps));
    info.smpteFramesPerSecond = fps;
    info.ticksPerFrame = division & 0xFF;
    if (info.ticksPerFrame == 0) return std::unexpected("the MIDI file gives 0 ticks a frame");
  } else {
    info.ticksPerQuarter = division;
    if (info.ticksPerQuarter == 0) return std::unexpected("the MIDI file gives 0 ticks a quarter note");
  }

  // Chunks after the header: tracks up to the declared count (a format 0 file
  // that declares two is read as two), other chunks skipped. Each pass moves
  // on by at least a chunk header.
  in.Seek(kChunkHeaderBytes + headerLength);
  while (in.Remaining() >= kChunkHeaderBytes && info.tracks < info.declaredTracks) {
    bool isTrack = StartsWith(smf, in.Offset(), "MTrk");
    in.Skip(4);
    std::size_t length = in.Read32();
    if (length > in.Remaining()) {
      if (isTrack)
        collected.warnings.push_back(
            FormatText("track %d is cut off by the end of the file", info.tracks + 1));
      length = in.Remaining();
    }
    auto chunk = in.ReadBytes(length);
    if (!isTrack) continue;
    ++info.tracks;
    if (auto read = ReadTrack(chunk, info.tracks, limits.maxEvents, collected); !read)
      return std::unexpected(read.error());
  }
  if (info.tracks == 0) return std::unexpected("the MIDI file holds no tracks");
  if (info.tracks < info.declaredTracks)
    collected.warnings.push_back(
        FormatText("the header declares %d tracks but the file holds %d", info.declaredTracks, info.tracks));

  // Lengths are summed as microseconds times ticks a quarter (below 2^16) in
  // 64 bits: a longer limit than this could overflow.
  std::int64_t maxLengthUs = std::clamp<std::int64_t>(limits.maxLengthUs, 0, INT64_MAX >> 16);
  auto length =
      info.ticksPerQuarter > 0
          ? MetricalLength(collected.tempos, collected.lastTick, info.ticksPerQuarter, maxLengthUs)
          : SmpteLength(collected.lastTick, info.smpteFramesPerSecond, info.ticksPerFrame, maxLengthUs);
  if (!length) return std::unexpected(length.error());
  info.lengthUs = *length;
  info.lastTick = collected.lastTick;
  info.events = collected.events;
  info.notes = collected.notes;
  info.tempoChanges = static_cast<int>(collected.tempos.size());
  info.warnings = std::move(collected.warnings);
  info.smf.assign(smf.begin(), smf.end());
  return info;
}

}  // namespace media
