// Palm database library: an in-memory Palm OS database (.pdb, .prc, .pqa) that
// is created or loaded, edited, written back and listed as text.
//
// A PalmDatabase is bound to a path and a kind when it is constructed. It owns
// its header, its chunks (records or resources) and its app info and sort info
// blocks; every block handed in is copied and every block handed out is a new
// value that belongs to the caller. Failures are results (false, 0, nullopt),
// never exceptions; GetLastError() tells why the last failing operation failed.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filesafe/atomic_write.h"

namespace palmdb {

// Seconds since 1904-01-01 00:00:00; 0 means "no date".
using PalmTime = std::uint32_t;

enum class PalmDatabaseKind : std::int32_t {
  Unknown = 0,   // no usable kind; Open fails
  Resource = 1,  // resource database (.prc)
  Record = 2,    // record database (.pdb, .pqa)
  Detect = 3,    // constructor only: take the kind from the file
};

// Header attribute bits.
inline constexpr std::uint16_t dmHdrAttrResDB = 0x0001;
inline constexpr std::uint16_t dmHdrAttrReadOnly = 0x0002;
inline constexpr std::uint16_t dmHdrAttrAppInfoDirty = 0x0004;
inline constexpr std::uint16_t dmHdrAttrBackup = 0x0008;
inline constexpr std::uint16_t dmHdrAttrOKToInstallNewer = 0x0010;
inline constexpr std::uint16_t dmHdrAttrResetAfterInstall = 0x0020;
inline constexpr std::uint16_t dmHdrAttrCopyPrevention = 0x0040;
inline constexpr std::uint16_t dmHdrAttrStream = 0x0080;
inline constexpr std::uint16_t dmHdrAttrHidden = 0x0100;
inline constexpr std::uint16_t dmHdrAttrLaunchableData = 0x0200;
inline constexpr std::uint16_t dmHdrAttrRecyclable = 0x0400;
inline constexpr std::uint16_t dmHdrAttrBundle = 0x0800;
inline constexpr std::uint16_t dmHdrAttrOpen = 0x8000;

// Record attribute bits.
inline constexpr std::uint8_t dmRecAttrDelete = 0x80;
inline constexpr std::uint8_t dmRecAttrDirty = 0x40;
inline constexpr std::uint8_t dmRecAttrBusy = 0x20;
inline constexpr std::uint8_t dmRecAttrSecret = 0x10;

inline constexpr std::size_t kHeaderSize = 78;
inline constexpr std::size_t kResourceEntrySize = 10;
inline constexpr std::size_t kRecordEntrySize = 8;
// The two zero bytes that follow the entry list.
inline constexpr std::size_t kPlaceholderSize = 2;
inline constexpr std::uint32_t kMaxChunks = 65535;
// Seconds from 1904-01-01 to 1970-01-01.
inline constexpr std::uint32_t kPalmEpochOffset = 2082844800u;

// The 78-byte file header, in host byte order, followed by the two
// placeholder bytes of the file.
struct PalmDatabaseHeader {
  std::array<char, 32> name{};
  std::uint16_t attributes = 0;
  std::uint16_t version = 0;
  PalmTime creationDate = 0;
  PalmTime modificationDate = 0;
  PalmTime lastBackupDate = 0;
  std::uint32_t modificationNumber = 0;
  std::uint32_t appInfoOffset = 0;
  std::uint32_t sortInfoOffset = 0;
  std::uint32_t type = 0;
  std::uint32_t creator = 0;
  std::uint32_t uniqueIdSeed = 0;
  std::uint32_t nextRecordListId = 0;
  std::uint16_t numberOfEntries = 0;
  std::array<std::uint8_t, 2> placeholder{};
};

struct PalmResourceEntry {
  std::uint32_t type = 0;
  std::uint16_t id = 0;
  std::uint32_t localOffset = 0;
};

struct PalmRecordEntry {
  std::uint32_t localOffset = 0;
  std::uint8_t attributes = 0;
  std::array<std::uint8_t, 3> uniqueId{};  // most significant byte first
};

// One record or resource. Both entry forms are carried; the database's kind
// decides which one is meaningful.
struct PalmChunk {
  std::vector<std::uint8_t> data;
  PalmResourceEntry resourceEntry;
  PalmRecordEntry recordEntry;

  std::uint32_t length() const { return static_cast<std::uint32_t>(data.size()); }
};

struct ResourceData {
  std::vector<std::uint8_t> data;
  std::string type;  // four characters
  std::uint16_t id = 0;
  std::uint32_t index = 0;  // slot position
};

struct RecordData {
  std::uint32_t uniqueId = 0;
  std::vector<std::uint8_t> data;
  std::uint8_t attributes = 0;
};

using filesafe::WritePiece;

// A chunk for PalmDatabase::SaveChunks: its entry (the writer sets the local
// offset) and where its bytes are.
struct ChunkToWrite {
  PalmResourceEntry resourceEntry;
  PalmRecordEntry recordEntry;
  WritePiece bytes;
};

// Why PalmDatabase::CopyFile failed: the source did not load (loading) or
// the copy was not written.
struct CopyFailure {
  bool loading = false;
  std::string reason;
};

// A change to the header of a database file, field by field: what is unset
// stays as it is. The attributes are set all at once, then setBits and
// clearBits change single bits.
struct HeaderEdit {
  std::optional<std::array<char, 32>> nameField;
  std::optional<std::uint16_t> attributes;
  std::uint16_t setBits = 0;
  std::uint16_t clearBits = 0;
  std::optional<std::uint16_t> version;
  std::optional<std::uint32_t> type;
  std::optional<std::uint32_t> creator;
};

// What writing a database may do to a file that already stands at its path.
using filesafe::ExistingFile;

class PalmDatabase {
 public:
  PalmDatabase(std::string path, PalmDatabaseKind kind);
  virtual ~PalmDatabase();  // never writes
  PalmDatabase(const PalmDatabase&) = delete;
  PalmDatabase& operator=(const PalmDatabase&) = delete;

  // Opens as a new database (empty or missing file, or scratch) or by loading
  // the file. The file is read whole and closed again before Open returns.
  bool Open(bool create, bool truncate, bool scratch);
  // Loads a database from a file image in memory, as Open would from a file.
  // The database is then scratch: Close writes nothing, Save still writes.
  bool OpenImage(std::span<const std::uint8_t> image);
  // Writes the database when it is modified (unless scratch) and releases the
  // chunks. Returns whether that write succeeded (true when none was needed);
  // everything is released either way.
  bool Close();
  void CloseWithoutSaving();
  bool IsOpen() const;
  PalmDatabaseKind GetKind() const;
  const std::string& GetPath() const;
  // Why the last failing Open, OpenImage, Save, BuildImage or SaveCopyAs failed.
  const std::string& GetLastError() const;

  // Header. On a closed database getters answer 0 / nullopt / false and
  // setters do nothing (and fail where they have a result).
  std::optional<std::string> GetName() const;
  bool SetName(std::string_view name);  // at most 31 characters
  // The name's whole 32-byte field as stored, bytes after the terminating
  // zero included (some tools leave other bytes there, and a name of 32
  // characters has no zero); SetNameField stores such a field as it is.
  std::array<char, 32> GetNameField() const;
  bool SetNameField(const std::array<char, 32>& field);
  std::uint16_t GetAttributes() const;
  void SetAttributes(std::uint16_t attributes);
  bool HasAttributeBits(std::uint16_t mask) const;
  void SetAttributeBits(std::uint16_t mask);
  void ClearAttributeBits(std::uint16_t mask);
  std::uint16_t GetVersion() const;
  void SetVersion(std::uint16_t version);
  PalmTime GetCreationDate() const;
  void SetCreationDate(PalmTime date);
  PalmTime GetModificationDate() const;
  void SetModificationDate(PalmTime date);  // kept by every later write
  PalmTime GetBackupDate() const;
  void SetBackupDate(PalmTime date);
  std::uint32_t GetModificationNumber() const;
  void SetModificationNumber(std::uint32_t number);
  std::uint32_t GetType() const;
  std::optional<std::string> GetTypeText() const;
  bool IsType(std::string_view text) const;
  bool SetType(std::string_view text);  // false for fewer than 4 characters
  void SetType(std::uint32_t type);
  std::uint32_t GetCreator() const;
  std::optional<std::string> GetCreatorText() const;
  bool IsCreator(std::string_view text) const;
  bool SetCreator(std::string_view text);
  void SetCreator(std::uint32_t creator);
  std::uint32_t GetUniqueIdSeed() const;
  void SetUniqueIdSeed(std::uint32_t seed);
  std::uint32_t GetNextRecordListId() const;
  void SetNextRecordListId(std::uint32_t id);
  std::uint16_t GetChunkCount() const;

  void SetResDB(bool on);
  bool GetResDB() const;
  void SetReadOnly(bool on);
  bool GetReadOnly() const;
  void SetBackup(bool on);
  bool GetBackup() const;
  void SetResetAfterInstall(bool on);
  bool GetResetAfterInstall() const;
  void SetCopyPrevention(bool on);
  bool GetCopyPrevention() const;
  void SetHidden(bool on);
  bool GetHidden() const;

  // App info and sort info work whether or not the database is open.
  bool SetAppInfo(std::span<const std::uint8_t> data);
  std::optional<std::vector<std::uint8_t>> GetAppInfo() const;
  bool SetSortInfo(std::span<const std::uint8_t> data);
  std::optional<std::vector<std::uint8_t>> GetSortInfo() const;

  // Resources (type: four characters, the first four count).
  bool AddResource(std::string_view type, std::uint16_t& id, std::span<const std::uint8_t> data,
                   bool replace, bool renumber);
  bool SetResource(std::string_view type, std::uint16_t id, std::span<const std::uint8_t> data);
  bool HasResource(std::string_view type, std::uint16_t id) const;
  std::optional<ResourceData> FindResource(std::string_view type, std::uint16_t id) const;
  std::optional<ResourceData> GetResourceAt(std::uint32_t index) const;
  bool RemoveResource(std::string_view type, std::uint16_t id);
  bool RemoveResourceAt(std::uint32_t index);

  // Records. Index 0xFFFF appends.
  bool AddRecord(std::uint32_t uniqueId, std::span<const std::uint8_t> data, std::uint8_t attributes,
                 std::uint32_t index, bool insert);
  bool AddRecordWithNewId(std::uint32_t& uniqueId, std::span<const std::uint8_t> data,
                          std::uint8_t attributes, std::uint32_t index, bool insert);
  bool HasUniqueId(std::uint32_t uniqueId) const;
  std::optional<RecordData> GetRecordAt(std::uint32_t index) const;
  std::optional<RecordData> GetFirstRecord() const;
  std::optional<RecordData> GetNextRecord(std::uint32_t uniqueId) const;
  bool RemoveRecordAt(std::uint32_t index);

  // The chunk table itself, in slot order. The non-const form lets the caller
  // change chunks freely; the database's lookups by type and id or by unique
  // id are rebuilt from the table on their next use. Make such changes before
  // calling any other operation, not through a reference kept past one.
  std::vector<PalmChunk>& GetChunkTable();
  const std::vector<PalmChunk>& GetChunkTable() const;
  // Takes table in place of the held one; false (and no change) above 65535 chunks.
  bool SetChunkTable(std::vector<PalmChunk> table);

  // Writer.
  std::optional<std::vector<std::uint8_t>> BuildImage();
  // Atomic: the old file stays whole until the new one is complete. Only a
  // regular file is ever replaced; a device, FIFO or socket is refused.
  bool Save(ExistingFile existing = ExistingFile::Replace);
  bool CopyImage(std::span<std::uint8_t> buffer, std::size_t& size);
  std::unique_ptr<PalmDatabase> SaveCopyAs(std::string path,
                                          ExistingFile existing = ExistingFile::Replace) const;
  // Saves as Save does, but with chunks in place of the held chunk table,
  // which stays as it was: a database whose chunks lie in files is written
  // without being held in memory. False above 65535 chunks or when the write
  // fails.
  bool SaveChunks(std::span<const ChunkToWrite> chunks, ExistingFile existing = ExistingFile::Replace);
  // Writes the database file at source (of kind, or as Detect finds it) to
  // destination as loading it and calling SaveCopyAs would; the chunks'
  // bytes go from file to file and are never all held at once.
  static std::expected<void, CopyFailure> CopyFile(const std::string& source, PalmDatabaseKind kind,
                                                   const std::string& destination,
                                                   ExistingFile existing = ExistingFile::Replace);

  // Changes the header of the database file at path (of kind) as edit says
  // and keeps every other byte as it is: entries, placeholder and gaps,
  // blocks, chunks, dates. The file is replaced by a new one once that is
  // complete, and only while it is still the file that was read, so a
  // version saved by someone else meanwhile is never lost (other hard links
  // keep the old bytes). A file that does not load as a database, or that
  // holds bytes its layout does not account for, is refused: it may be
  // anything, and rewriting it would lose them. The reason follows the path.
  static std::expected<void, std::string> EditHeader(const std::string& path, PalmDatabaseKind kind,
                                                     const HeaderEdit& edit);

  // Text listing, to standard output or to out. The path, name, type,
  // creator and resource types show control bytes as \xHH escapes.
  void Dump(bool dumpChunks, bool truncate) const;
  void Dump(std::FILE* out, bool dumpChunks, bool truncate) const;

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

// Free helpers.
// The header held in the first kHeaderSize bytes of a database file, in host
// byte order; nullopt when there are fewer bytes.
std::optional<PalmDatabaseHeader> HeaderFromBytes(std::span<const std::uint8_t> bytes);
std::optional<std::uint32_t> FourCharToCode(std::string_view text);  // nullopt below 4 chars
std::string CodeToFourChar(std::uint32_t code);
std::array<std::uint8_t, 3> PackUniqueId(std::uint32_t id);
std::uint32_t UnpackUniqueId(const std::array<std::uint8_t, 3>& packed);
PalmTime PalmTimeNow();
PalmTime UnixToPalmTime(std::uint32_t t);
std::uint32_t PalmTimeToUnix(PalmTime t);
int CompareNoCase(std::string_view a, std::string_view b);
void Swap16(std::uint16_t& value);
void Swap32(std::uint32_t& value);
void SwapHeader(PalmDatabaseHeader& header);
void SwapResourceEntry(PalmResourceEntry& entry);
void SwapRecordEntry(PalmRecordEntry& entry);
PalmDatabaseKind DetectDatabaseKind(const std::string& path);
std::string PalmTimeToText(PalmTime t);
void DumpBytes(std::FILE* out, std::span<const std::uint8_t> data, int indent, int width, int lines,
               bool truncate);

}  // namespace palmdb
