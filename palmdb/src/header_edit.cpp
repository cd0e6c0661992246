// Editing a database file's header in place: the 78 header bytes are read,
// changed field by field and written before every other byte of the file,
// copied as it is.
#include <array>
#include <span>

#include "byteio/byte_reader.h"
#include "byteio/byte_writer.h"
#include "filesafe/atomic_write.h"
#include "filesafe/file_policy.h"
#include "database_state.h"
#include "file_io.h"
#include "file_layout.h"
#include "palmdb/palm_database.h"

namespace palmdb {

namespace {

void Apply(const HeaderEdit& edit, PalmDatabaseHeader& header) {
  if (edit.nameField) header.name = *edit.nameField;
  if (edit.attributes) header.attributes = *edit.attributes;
  header.attributes = static_cast<std::uint16_t>((header.attributes | edit.setBits) & ~edit.clearBits);
  if (edit.version) header.version = *edit.version;
  if (edit.type) header.type = *edit.type;
  if (edit.creator) header.creator = *edit.creator;
}

}  // namespace

std::expected<void, std::string> PalmDatabase::EditHeader(const std::string& path, PalmDatabaseKind kind,
                                                          const HeaderEdit& edit) {
  // One open for everything: the layout is checked, the header read and
  // the rest copied from this file, so a file put under the name meanwhile
  // is neither read nor replaced. The chunks stay in the file; nothing of
  // the database is held in memory.
  auto file = OpenFileForLoad(path, false, false);
  if (!file) return std::unexpected(file.error());
  const std::optional<filesafe::FileIdentity> read = filesafe::IdentifyOpenFile(file->Fd());
  if (!read) return std::unexpected(std::string("cannot be read"));
  const auto content = ParseDatabaseLeavingChunks(*file, kind);
  if (!content) return std::unexpected(content.error());

  // The last part of a database runs to the end of the file; one without
  // parts ends with its placeholder, and anything past that is something
  // else's bytes (a tar file with zeros in the right places loads as an
  // empty database).
  const bool hasParts =
      !content->chunks.empty() || content->header.appInfoOffset != 0 || content->header.sortInfoOffset != 0;
  const std::uint64_t size = file->Size();
  const std::uint64_t layoutEnd = kHeaderSize + kPlaceholderSize;
  if (!hasParts && size > layoutEnd) {
    return std::unexpected("is not a Palm database: " + std::to_string(size - layoutEnd) +
                           " bytes past its last chunk");
  }

  // The header's own bytes, changed field by field.
  std::array<std::uint8_t, kHeaderSize> bytes{};
  const std::span<std::uint8_t> buffer(bytes);
  if (auto got = file->ReadAt(0, {&buffer, 1}); !got) return std::unexpected(got.error());
  byteio::ByteReader in(bytes);
  PalmDatabaseHeader header = ReadHeader(in);
  Apply(edit, header);
  byteio::ByteWriter out(bytes);
  WriteHeader(out, header);

  const filesafe::WritePiece pieces[] = {filesafe::WritePiece::Memory(bytes),
                                         filesafe::WritePiece::FromFile(file->Fd(), kHeaderSize, size - kHeaderSize)};
  if (auto written = filesafe::WriteFileAtomically(path, pieces, filesafe::TempFileMethod::Anonymous,
                                                   filesafe::ExistingFile::Replace, read);
      !written) {
    return std::unexpected(written.error());
  }
  return {};
}

}  // namespace palmdb
