/*
 * Decodes a track chunk into events and hands each whole one to a callback, turning delta times
 * into absolute ticks and filling in omitted status bytes. Data that runs out inside an event is
 * no error: the walk stops and reports the track as cut. Overlong quantities, impossible status
 * bytes and too many events are refused with a message instead.
 */
#include "midi_track.h"

#include "byteio/byte_reader.h"
#include "byteio/reason_text.h"

namespace midi {
namespace {

using byteio::ByteReader;
using byteio::FormatText;

constexpr int kMaxQuantityBytes = 4;

enum class Quantity { Ok, Cut, TooLong };

// A variable-length quantity of at most four bytes (28 bits).
Quantity ReadQuantity(ByteReader& in, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < kMaxQuantityBytes; ++i) {
    if (in.Remaining() == 0) return Quantity::Cut;
    const std::uint8_t byte = in.Read8();
    // Seven bits a byte, highest group first: 81 48 gives (1 << 7) | 0x48 = 200. A clear top bit
    // marks the last byte.
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) return Quantity::Ok;
  }
  return Quantity::TooLong;
}

std::size_t ChannelDataBytes(std::uint8_t status) {
  const std::uint8_t kind = status & 0xF0;
  // Program change and channel pressure carry one data byte, the other channel messages two.
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}  // namespace

std::uint32_t TempoOf(const TrackEvent& event) {
  // The tempo is a 24-bit big-endian number: 07 A1 20 is 500000. A set-tempo event that holds 0
  // gives 0 as well, so a caller that must tell the two apart checks the event first.
  if (event.status != 0xFF || event.metaType != 0x51 || event.data.size() < 3) return 0;
  return (std::uint32_t{event.data[0]} << 16) | (std::uint32_t{event.data[1]} << 8) | event.data[2];
}

std::expected<TrackWalk, std::string> WalkTrack(std::span<const std::uint8_t> chunk, int number,
                                                std::int64_t maxEvents, std::int64_t& events,
                                                const std::function<void(const TrackEvent&)>& onEvent) {
  ByteReader in(chunk);
  TrackWalk walk;
  std::int64_t tick = 0;
  std::uint8_t runningStatus = 0;
  // Each pass reads at least one byte, so the loop ends with the chunk.
  while (in.Remaining() > 0) {
    std::uint32_t delta = 0;
    Quantity q = ReadQuantity(in, delta);
    if (q == Quantity::TooLong)
      return std::unexpected(FormatText("track %d: a delta time is longer than 4 bytes", number));
    // A delta time with no event after it is dropped and does not move lastTick.
    if (q == Quantity::Cut || in.Remaining() == 0) {
      walk.cut = true;
      break;
    }
    tick += delta;

    TrackEvent event;
    event.tick = tick;
    // Only looks at the byte. With a clear top bit it is already the first data byte, so it stays
    // unread for ReadBytes below: after 90 3C 40, the bytes 00 3C 00 are a delta of 0 and another
    // 0x90 event.
    event.status = chunk[in.Offset()];
    if (event.status & 0x80) {
      in.Skip(1);
    } else if (runningStatus == 0) {
      return std::unexpected(
          FormatText("track %d: an event uses running status with no status byte before it", number));
    } else {
      event.status = runningStatus;
    }

    if (event.status < 0xF0) {
      runningStatus = event.status;
      event.dataOffset = in.Offset();
      event.data = in.ReadBytes(ChannelDataBytes(event.status));
    } else if (event.status == 0xF0 || event.status == 0xF7 || event.status == 0xFF) {
      // System exclusive and meta events leave the running status as it was:
      // files that go on with running status after them are common enough.
      event.metaType = event.status == 0xFF ? in.Read8() : 0;
      std::uint32_t length = 0;
      q = in.Ok() ? ReadQuantity(in, length) : Quantity::Cut;
      if (q == Quantity::TooLong)
        return std::unexpected(FormatText("track %d: an event length is longer than 4 bytes", number));
      if (q == Quantity::Cut) {
        walk.cut = true;
        break;
      }
      event.dataOffset = in.Offset();
      event.data = in.ReadBytes(length);
    } else {
      return std::unexpected(
          FormatText("track %d: status byte 0x%02X cannot occur in a file", number, unsigned{event.status}));
    }
    if (!in.Ok()) {
      walk.cut = true;
      break;
    }

    onEvent(event);
    walk.lastTick = tick;
    // The count belongs to the caller and runs on from track to track, so the limit covers the
    // file.
    if (++events > maxEvents)
      return std::unexpected(
          FormatText("the file holds more than %lld events", static_cast<long long>(maxEvents)));
    if (event.status == 0xFF && event.metaType == 0x2F) break;  // end of track
  }
  return walk;
}

}  // namespace midi
