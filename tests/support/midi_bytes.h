// Standard MIDI Files built from bytes in tests: tracks of events, the
// header and track chunks, and the RIFF wrapper.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport::midi {

using Bytes = std::vector<std::uint8_t>;

// Most significant byte first, as MIDI chunk lengths need; Riff writes its size the other way
// round.
inline void Put32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Built from the end: the low seven bits become the last byte, then each higher group goes in
// front with its top bit set, meaning more follows. 200 becomes 0x81 0x48, and 0 still gives one
// byte.
inline Bytes Vlq(std::uint32_t v) {
  Bytes b{static_cast<std::uint8_t>(v & 0x7F)};
  while (v >>= 7) b.insert(b.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
  return b;
}

// A track's events, written as delta time then the event's bytes.
struct Track {
  Bytes bytes;
  Track& Event(std::uint32_t delta, std::initializer_list<std::uint8_t> event) {
    Bytes d = Vlq(delta);
    bytes.insert(bytes.end(), d.begin(), d.end());
    bytes.insert(bytes.end(), event.begin(), event.end());
    return *this;
  }
  Track& On(std::uint32_t delta, std::uint8_t key = 60) { return Event(delta, {0x90, key, 100}); }
  Track& Off(std::uint32_t delta, std::uint8_t key = 60) { return Event(delta, {0x80, key, 0}); }
  // The length is the note-off's delta, so the next event's delta counts from the end of the note.
  Track& Note(std::uint32_t delta, std::uint32_t length) {
    return Event(delta, {0x90, 60, 100}).Event(length, {0x80, 60, 0});
  }
  // Microseconds per quarter note, cut to 24 bits: 500000 is written as 07 A1 20.
  Track& Tempo(std::uint32_t delta, std::uint32_t us) {
    return Event(delta, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16),
                         static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
  }
  Track& End(std::uint32_t delta = 0) { return Event(delta, {0xFF, 0x2F, 0x00}); }
  Track& Raw(std::initializer_list<std::uint8_t> raw) {
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
};

// The length counts the body alone, and an odd body gets no padding. The id's closing NUL is
// dropped.
inline Bytes Chunk(const char (&id)[5], const Bytes& body) {
  Bytes b(id, id + 4);
  Put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A declared count of zero or more replaces the real one, so the header can disagree with the
// tracks. Only the count's low byte is kept, and no end-of-track event is added.
inline Bytes Smf(int format, std::uint16_t division, std::initializer_list<Track> tracks, int declared = -1) {
  Bytes header{0,
               static_cast<std::uint8_t>(format),
               0,
               static_cast<std::uint8_t>(declared < 0 ? static_cast<int>(tracks.size()) : declared),
               static_cast<std::uint8_t>(division >> 8),
               static_cast<std::uint8_t>(division)};
  Bytes b = Chunk("MThd", header);
  for (const Track& t : tracks) {
    Bytes c = Chunk("MTrk", t.bytes);
    b.insert(b.end(), c.begin(), c.end());
  }
  return b;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// The size is little-endian and counts the form's four bytes plus the chunks, which must come
// already framed: one 10-byte chunk gives 14.
inline Bytes Riff(const char (&form)[5], std::initializer_list<Bytes> chunks) {
  Bytes body(form, form + 4);
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b{'R', 'I', 'F', 'F'};
  for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<std::uint8_t>(body.size() >> shift));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A RIFF chunk: little-endian size, padded to an even length.
}  // namespace testsupport::midi
