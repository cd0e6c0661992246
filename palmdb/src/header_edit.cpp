// Editing a database file's header in place: the 78 header bytes are read,
// changed field by field and written before every other byte of the file,
// copied as it is.
#include <array>

#include "byteio/byte_reader.h"
#include "byteio/byte_writer.h"
#include "filesafe/atomic_write.h"
#include "filesafe/file_policy.h"
#include "filesafe/regular_file.h"
#include "filesafe/resumed_io.h"
#include "filesafe/unique_fd.h"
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

std::string FaultText(filesafe::FileFault fault) {
  switch (fault) {
    case filesafe::FileFault::NoPath: return "no such file";
    case filesafe::FileFault::Missing: return "no such file";
    case filesafe::FileFault::NotAFile: return "is not a regular file";
    default: return "cannot be read";
  }
}

}  // namespace

std::expected<void, std::string> PalmDatabase::EditHeader(const std::string& path, PalmDatabaseKind kind,
                                                          const HeaderEdit& edit) {
  // The bytes written are those of this open file: a file put under the
  // name meanwhile is neither read nor replaced.
  auto opened = filesafe::OpenRegularFile(path);
  if (!opened) return std::unexpected(FaultText(opened.error()));
  const std::optional<filesafe::FileIdentity> read = filesafe::IdentifyOpenFile(opened->fd.Get());
  if (!read) return std::unexpected(std::string("cannot be read"));

  // Loading checks the whole layout (offsets, entries, sizes); it reads the
  // path, so it must have read the same file.
  PalmDatabase db(path, kind);
  if (!db.Open(false, false, false)) {
    return std::unexpected(db.GetLastError().empty() ? std::string("cannot be loaded") : db.GetLastError());
  }
  const bool hasParts = !db.GetChunkTable().empty() || db.GetAppInfo() || db.GetSortInfo();
  db.CloseWithoutSaving();
  if (filesafe::IdentifyFile(path) != read) return std::unexpected(std::string(filesafe::kChangedMeanwhile));

  // The last part of a database runs to the end of the file; one without
  // parts ends with its placeholder, and anything past that is something
  // else's bytes (a tar file with zeros in the right places loads as an
  // empty database).
  const std::uint64_t size = static_cast<std::uint64_t>(read->size);
  const std::uint64_t layoutEnd = kHeaderSize + kPlaceholderSize;
  if (!hasParts && size > layoutEnd) {
    return std::unexpected("is not a Palm database: " + std::to_string(size - layoutEnd) +
                           " bytes past its last chunk");
  }

  std::array<std::uint8_t, kHeaderSize> bytes{};
  iovec part{bytes.data(), bytes.size()};
  if (auto got = filesafe::ReadFullyAt(opened->fd.Get(), 0, {&part, 1}); !got) {
    return std::unexpected(got.error() == 0 ? std::string("too short for a header")
                                            : "cannot be read: " + filesafe::ErrnoText(got.error()));
  }
  byteio::ByteReader in(bytes);
  PalmDatabaseHeader header = ReadHeader(in);
  Apply(edit, header);
  byteio::ByteWriter out(bytes);
  WriteHeader(out, header);

  const filesafe::WritePiece pieces[] = {
      filesafe::WritePiece::Memory(bytes),
      filesafe::WritePiece::FromFile(opened->fd.Get(), kHeaderSize, size - kHeaderSize)};
  if (auto written = filesafe::WriteFileAtomically(path, pieces, filesafe::TempFileMethod::Anonymous,
                                                   filesafe::ExistingFile::Replace, read);
      !written) {
    return std::unexpected(written.error());
  }
  return {};
}

}  // namespace palmdb
