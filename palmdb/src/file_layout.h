// The fixed-layout parts of a database file: the 78-byte header and the
// resource and record list entries, read and written field by field in
// big-endian order at their offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byteio/byte_reader.h"
#include "byteio/byte_writer.h"
#include "palmdb/palm_database.h"

namespace palmdb {

// Size of one list entry for a kind; 0 for a kind that has no file form.
std::size_t EntrySize(PalmDatabaseKind kind);

// Reads the header fields; the placeholder is left zero.
PalmDatabaseHeader ReadHeader(byteio::ByteReader& in);
void WriteHeader(byteio::ByteWriter& out, const PalmDatabaseHeader& header);

PalmResourceEntry ReadResourceEntry(byteio::ByteReader& in);
void WriteResourceEntry(byteio::ByteWriter& out, const PalmResourceEntry& entry);
PalmRecordEntry ReadRecordEntry(byteio::ByteReader& in);
void WriteRecordEntry(byteio::ByteWriter& out, const PalmRecordEntry& entry);

}  // namespace palmdb
