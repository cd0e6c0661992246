/*
 * Turns the header and the list entries of a database file into structs and back. Readers and
 * writers move a cursor forward, so the order of their calls is the file layout itself, and each
 * reader must stay in step with its writer. Offsets and counts are passed on as found; checking
 * them against a file is left to the caller. The swaps change a struct in place and use no cursor.
 */
#include "file_layout.h"

#include <algorithm>

namespace palmdb {

std::size_t EntrySize(PalmDatabaseKind kind) {
  switch (kind) {
    case PalmDatabaseKind::Resource: return kResourceEntrySize;
    case PalmDatabaseKind::Record: return kRecordEntrySize;
    default: return 0;
  }
}

// Takes 78 bytes: 32 of name, 4 of attributes and version, ten 32-bit fields and the 2-byte entry
// count. A short reader is not reported here, so callers pass enough bytes or ask in.Ok()
// afterwards.
PalmDatabaseHeader ReadHeader(byteio::ByteReader& in) {
  PalmDatabaseHeader header;
  auto name = in.ReadBytes(header.name.size());
  std::transform(name.begin(), name.end(), header.name.begin(),
                 [](std::uint8_t byte) { return static_cast<char>(byte); });
  header.attributes = in.Read16();
  header.version = in.Read16();
  header.creationDate = in.Read32();
  header.modificationDate = in.Read32();
  header.lastBackupDate = in.Read32();
  header.modificationNumber = in.Read32();
  header.appInfoOffset = in.Read32();
  header.sortInfoOffset = in.Read32();
  header.type = in.Read32();
  header.creator = in.Read32();
  header.uniqueIdSeed = in.Read32();
  header.nextRecordListId = in.Read32();
  header.numberOfEntries = in.Read16();
  return header;
}

std::optional<PalmDatabaseHeader> HeaderFromBytes(std::span<const std::uint8_t> bytes) {
  // Has to come before first(), which is undefined on a shorter span; bytes past the header are
  // ignored.
  if (bytes.size() < kHeaderSize) return std::nullopt;
  byteio::ByteReader in(bytes.first(kHeaderSize));
  return ReadHeader(in);
}

void WriteHeader(byteio::ByteWriter& out, const PalmDatabaseHeader& header) {
  // The whole field goes out, even what follows the first zero, so reading and writing a header
  // keeps the name bytes unchanged.
  for (char c : header.name) out.Write8(static_cast<std::uint8_t>(c));
  out.Write16(header.attributes);
  out.Write16(header.version);
  out.Write32(header.creationDate);
  out.Write32(header.modificationDate);
  out.Write32(header.lastBackupDate);
  out.Write32(header.modificationNumber);
  out.Write32(header.appInfoOffset);
  out.Write32(header.sortInfoOffset);
  out.Write32(header.type);
  out.Write32(header.creator);
  out.Write32(header.uniqueIdSeed);
  out.Write32(header.nextRecordListId);
  out.Write16(header.numberOfEntries);
}

// Ten bytes without padding: type at 0, id at 4, localOffset at 6.
PalmResourceEntry ReadResourceEntry(byteio::ByteReader& in) {
  PalmResourceEntry entry;
  entry.type = in.Read32();
  entry.id = in.Read16();
  entry.localOffset = in.Read32();
  return entry;
}

void WriteResourceEntry(byteio::ByteWriter& out, const PalmResourceEntry& entry) {
  out.Write32(entry.type);
  out.Write16(entry.id);
  out.Write32(entry.localOffset);
}

PalmRecordEntry ReadRecordEntry(byteio::ByteReader& in) {
  PalmRecordEntry entry;
  entry.localOffset = in.Read32();
  entry.attributes = in.Read8();
  auto id = in.ReadBytes(entry.uniqueId.size());
  std::copy(id.begin(), id.end(), entry.uniqueId.begin());
  return entry;
}

void WriteRecordEntry(byteio::ByteWriter& out, const PalmRecordEntry& entry) {
  out.Write32(entry.localOffset);
  out.Write8(entry.attributes);
  out.WriteBytes(entry.uniqueId);
}

// The public swaps convert a record between host order and the order of the
// file; the library itself reads and writes through the cursors above.
void SwapHeader(PalmDatabaseHeader& header) {
  // The name is single bytes and has no order to change. Swapping twice restores the header, so
  // one function serves both directions: version 1 becomes 0x0100, then 1 again.
  Swap16(header.attributes);
  Swap16(header.version);
  Swap32(header.creationDate);
  Swap32(header.modificationDate);
  Swap32(header.lastBackupDate);
  Swap32(header.modificationNumber);
  Swap32(header.appInfoOffset);
  Swap32(header.sortInfoOffset);
  Swap32(header.type);
  Swap32(header.creator);
  Swap32(header.uniqueIdSeed);
  Swap32(header.nextRecordListId);
  Swap16(header.numberOfEntries);
}

void SwapResourceEntry(PalmResourceEntry& entry) {
  Swap32(entry.type);
  Swap16(entry.id);
  Swap32(entry.localOffset);
}

// The attributes and the unique id are bytes, so only the offset has an order to swap.
void SwapRecordEntry(PalmRecordEntry& entry) { Swap32(entry.localOffset); }

}  // namespace palmdb
