// The database object: construction, opening and closing, and the header
// accessors.
#include <algorithm>

#include "database_state.h"
#include "file_io.h"

namespace palmdb {
namespace {

// 18 characters, which fit the 32-byte name field with room for the closing zero.
constexpr char kUntitledName[] = "Untitled Palm File";
constexpr std::uint32_t kUnknownCode = 0x3F3F3F3F;  // "????"

PalmDatabaseKind KindFromExtension(const std::string& path) {
  // Something must stand before the extension: "a.prc" has 5 characters and is looked at, while a
  // bare ".prc" has 4 and stays Unknown.
  if (path.size() <= 4) return PalmDatabaseKind::Unknown;
  const std::string_view extension = std::string_view(path).substr(path.size() - 4);
  if (CompareNoCase(extension, ".prc") == 0) return PalmDatabaseKind::Resource;
  if (CompareNoCase(extension, ".pdb") == 0) return PalmDatabaseKind::Record;
  if (CompareNoCase(extension, ".pqa") == 0) return PalmDatabaseKind::Record;
  return PalmDatabaseKind::Unknown;
}

// Text of a four-character code up to its first zero byte, as it would read
// in a C string.
std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

// An empty path leaves the path unset, and Open then refuses. With Detect, the attribute bit in
// the file's header decides first, and the extension counts only when no full header can be read,
// as for a missing file. So a file named "x.pdb" whose header has dmHdrAttrResDB set is a Resource
// database. Other kinds are taken as given, and Open does not detect again.
PalmDatabase::PalmDatabase(std::string path, PalmDatabaseKind kind) : d(std::make_unique<Private>()) {
  if (path.empty()) return;
  d->path = std::move(path);
  if (kind == PalmDatabaseKind::Detect) {
    // Uses d->path because path has been moved from by now.
    kind = DetectDatabaseKind(d->path);
    if (kind == PalmDatabaseKind::Unknown) kind = KindFromExtension(d->path);
  }
  d->kind = kind;
}

// Defined here, where database_state.h has made Private a complete type, as unique_ptr needs in
// order to delete it. It calls neither Save nor Close itself.
PalmDatabase::~PalmDatabase() = default;

namespace {

DatabaseContent NewDatabaseContent(PalmDatabaseKind kind) {
  DatabaseContent content;
  auto& header = content.header;
  // The - 1 leaves out the literal's closing zero, so only the visible characters are copied.
  std::copy(std::begin(kUntitledName), std::end(kUntitledName) - 1, header.name.begin());
  // Matches the bit that DetectDatabaseKind tests, so the header of a new database agrees with its
  // kind.
  header.attributes = kind == PalmDatabaseKind::Resource ? dmHdrAttrResDB : 0;
  header.version = 1;
  header.creationDate = PalmTimeNow();
  // Copied rather than asked of the clock again, so that both dates are equal even when a second
  // passes in between.
  header.modificationDate = header.creationDate;
  header.type = kUnknownCode;
  header.creator = kUnknownCode;
  return content;
}

}  // namespace

// The three refusals come before the file is opened, because opening may create or empty it; a
// call refused for its state or kind leaves the disk untouched. An empty file, whether just
// created, truncated or found that way, becomes a new untitled database. A file of 1 to 77 bytes
// is too short for a header and fails to parse.
bool PalmDatabase::Open(bool create, bool truncate, bool scratch) {
  if (d->path.empty()) return d->Fail("no path given");
  if (d->open) return d->Fail("database is already open");
  if (d->kind == PalmDatabaseKind::Unknown) return d->Fail("unknown database kind");

  // With scratch the file is not touched at all and counts as empty.
  if (scratch) return d->OpenFrom(std::span<const std::uint8_t>(), true);
  auto file = OpenFileForLoad(d->path, create, truncate);
  if (!file) return d->Fail(file.error());
  if (file->Size() == 0) return d->OpenFrom(std::span<const std::uint8_t>(), false);
  // Read straight into the chunks, with no copy of the whole file between.
  auto loaded = ParseDatabase(*file, d->kind);
  // Loaded has not run yet, so after a failed parse the object stays closed and keeps its earlier
  // content.
  if (!loaded) return d->Fail(loaded.error());
  d->Loaded(std::move(*loaded), false);
  return true;
}

// Needs no path. The result counts as scratch, so Close will not write it to a file; an empty
// image gives a new database.
bool PalmDatabase::OpenImage(std::span<const std::uint8_t> image) {
  if (d->open) return d->Fail("database is already open");
  if (d->kind == PalmDatabaseKind::Unknown) return d->Fail("unknown database kind");
  return d->OpenFrom(image, true);
}

// Shared by Open and OpenImage, which have already checked that nothing is open and that the kind
// is known. State changes only through Loaded, after parsing has succeeded.
bool PalmDatabase::Private::OpenFrom(std::span<const std::uint8_t> image, bool asScratch) {
  if (image.empty()) {
    Loaded(NewDatabaseContent(kind), asScratch);
    modified = true;  // so that Close writes the new database
    return true;
  }
  auto loaded = ParseDatabase(image, kind);
  if (!loaded) return Fail(loaded.error());
  Loaded(std::move(*loaded), asScratch);
  return true;
}

// Replaces the whole content, including app info or sort info set while the database was closed. A
// modification date fixed by SetModificationDate in an earlier session no longer binds, and
// indexes built over the old chunks must not be used for the new ones.
void PalmDatabase::Private::Loaded(DatabaseContent loaded, bool asScratch) {
  content = std::move(loaded);
  modificationDateSet = false;
  scratch = asScratch;
  MarkIndexesStale();
  open = true;
}

bool PalmDatabase::Close() {
  bool written = true;
  // Saving has to come before the chunks are cleared below, or their data would be lost to the
  // file. A failed save makes the result false, but the database is closed and its chunks are
  // dropped all the same; a caller who wants to keep them must call Save first and look at its
  // result.
  if (d->modified && !d->scratch) written = Save();
  d->modified = false;
  d->Chunks().clear();
  // clear() keeps the vector's capacity; this asks for that memory back as well.
  d->Chunks().shrink_to_fit();
  d->MarkIndexesStale();
  d->open = false;
  return written;
}

void PalmDatabase::CloseWithoutSaving() {
  // With the flag down, Close skips Save and only releases the chunks.
  d->modified = false;
  Close();
}

bool PalmDatabase::IsOpen() const { return d->open; }
PalmDatabaseKind PalmDatabase::GetKind() const { return d->kind; }
const std::string& PalmDatabase::GetPath() const { return d->path; }
const std::string& PalmDatabase::GetLastError() const { return d->lastError; }

std::optional<std::string> PalmDatabase::GetName() const {
  if (!d->open) return std::nullopt;
  const auto& name = d->content.header.name;
  // When all 32 bytes are used and none is zero, find returns the end and the whole field is the
  // name.
  return std::string(name.begin(), std::find(name.begin(), name.end(), '\0'));
}

bool PalmDatabase::SetName(std::string_view name) {
  // 31 characters leave at least one closing zero in the 32-byte field.
  if (!d->open || name.size() > 31) return false;
  auto& field = d->content.header.name;
  // Clears the old name first; otherwise "Memo" written over "Calendar" would read "Memondar".
  field.fill('\0');
  std::copy(name.begin(), name.end(), field.begin());
  d->modified = true;
  return true;
}

// Gives the raw field with any bytes after the first zero, and does not ask whether the database
// is open.
std::array<char, 32> PalmDatabase::GetNameField() const { return d->content.header.name; }

bool PalmDatabase::SetNameField(const std::array<char, 32>& field) {
  if (!d->open) return false;
  // Taken as it is, without requiring a closing zero; GetName copes with a full field.
  d->content.header.name = field;
  d->modified = true;
  return true;
}

std::uint16_t PalmDatabase::GetAttributes() const { return d->GetField(&PalmDatabaseHeader::attributes); }
void PalmDatabase::SetAttributes(std::uint16_t value) { d->SetField(&PalmDatabaseHeader::attributes, value); }

std::uint16_t PalmDatabase::GetVersion() const { return d->GetField(&PalmDatabaseHeader::version); }
void PalmDatabase::SetVersion(std::uint16_t value) { d->SetField(&PalmDatabaseHeader::version, value); }

PalmTime PalmDatabase::GetCreationDate() const { return d->GetField(&PalmDatabaseHeader::creationDate); }
void PalmDatabase::SetCreationDate(PalmTime value) { d->SetField(&PalmDatabaseHeader::creationDate, value); }

PalmTime PalmDatabase::GetBackupDate() const { return d->GetField(&PalmDatabaseHeader::lastBackupDate); }
void PalmDatabase::SetBackupDate(PalmTime value) { d->SetField(&PalmDatabaseHeader::lastBackupDate, value); }

std::uint32_t PalmDatabase::GetModificationNumber() const { return d->GetField(&PalmDatabaseHeader::modificationNumber); }
void PalmDatabase::SetModificationNumber(std::uint32_t value) { d->SetField(&PalmDatabaseHeader::modificationNumber, value); }

std::uint32_t PalmDatabase::GetType() const { return d->GetField(&PalmDatabaseHeader::type); }
void PalmDatabase::SetType(std::uint32_t value) { d->SetField(&PalmDatabaseHeader::type, value); }

std::uint32_t PalmDatabase::GetCreator() const { return d->GetField(&PalmDatabaseHeader::creator); }
void PalmDatabase::SetCreator(std::uint32_t value) { d->SetField(&PalmDatabaseHeader::creator, value); }

std::uint32_t PalmDatabase::GetUniqueIdSeed() const { return d->GetField(&PalmDatabaseHeader::uniqueIdSeed); }
void PalmDatabase::SetUniqueIdSeed(std::uint32_t value) { d->SetField(&PalmDatabaseHeader::uniqueIdSeed, value); }
std::uint32_t PalmDatabase::GetNextRecordListId() const { return d->GetField(&PalmDatabaseHeader::nextRecordListId); }
void PalmDatabase::SetNextRecordListId(std::uint32_t value) {
  d->SetField(&PalmDatabaseHeader::nextRecordListId, value);
}

PalmTime PalmDatabase::GetModificationDate() const {
  return d->open ? d->content.header.modificationDate : 0;
}

// Does not go through SetField, because modificationDateSet must be raised too; it holds until the
// next Loaded.
void PalmDatabase::SetModificationDate(PalmTime date) {
  if (!d->open) return;
  d->content.header.modificationDate = date;
  d->modificationDateSet = true;  // later writes keep this date
  d->modified = true;
}

bool PalmDatabase::HasAttributeBits(std::uint16_t mask) const {
  // Every bit of the mask must be set: with attributes 0x0009, mask 0x0001 gives true and 0x0003
  // gives false. A mask of 0 is true for any open database.
  return d->open && (d->content.header.attributes & mask) == mask;
}

void PalmDatabase::SetAttributeBits(std::uint16_t mask) { SetAttributes(GetAttributes() | mask); }

void PalmDatabase::ClearAttributeBits(std::uint16_t mask) {
  // ~mask is computed as an int with its high bits set, hence the cast back to 16 bits. Attributes
  // 0x0009 with mask 0x0008 cleared become 0x0001.
  SetAttributes(static_cast<std::uint16_t>(GetAttributes() & ~mask));
}

namespace {

void SetAttributeFlag(PalmDatabase& db, std::uint16_t bit, bool on) {
  if (on) {
    db.SetAttributeBits(bit);
  } else {
    db.ClearAttributeBits(bit);
  }
}

}  // namespace

// Changing dmHdrAttrResDB does not change the kind.
bool PalmDatabase::GetResDB() const { return HasAttributeBits(dmHdrAttrResDB); }
void PalmDatabase::SetResDB(bool on) { SetAttributeFlag(*this, dmHdrAttrResDB, on); }
bool PalmDatabase::GetReadOnly() const { return HasAttributeBits(dmHdrAttrReadOnly); }
void PalmDatabase::SetReadOnly(bool on) { SetAttributeFlag(*this, dmHdrAttrReadOnly, on); }
bool PalmDatabase::GetBackup() const { return HasAttributeBits(dmHdrAttrBackup); }
void PalmDatabase::SetBackup(bool on) { SetAttributeFlag(*this, dmHdrAttrBackup, on); }
bool PalmDatabase::GetResetAfterInstall() const { return HasAttributeBits(dmHdrAttrResetAfterInstall); }
void PalmDatabase::SetResetAfterInstall(bool on) { SetAttributeFlag(*this, dmHdrAttrResetAfterInstall, on); }
bool PalmDatabase::GetCopyPrevention() const { return HasAttributeBits(dmHdrAttrCopyPrevention); }
void PalmDatabase::SetCopyPrevention(bool on) { SetAttributeFlag(*this, dmHdrAttrCopyPrevention, on); }
bool PalmDatabase::GetHidden() const { return HasAttributeBits(dmHdrAttrHidden); }
void PalmDatabase::SetHidden(bool on) { SetAttributeFlag(*this, dmHdrAttrHidden, on); }

std::optional<std::string> PalmDatabase::GetTypeText() const {
  if (!d->open) return std::nullopt;
  // The text has 4 characters in every case, zero bytes included, unlike the comparison in IsType.
  return CodeToFourChar(d->content.header.type);
}

bool PalmDatabase::IsType(std::string_view text) const {
  // A code of 0x61626300 matches "abc", since both sides stop at the first zero; case matters. The
  // view points into a temporary string that lives only to the end of this expression, so it must
  // not be stored in a variable first.
  return d->open && UpToZero(CodeToFourChar(d->content.header.type)) == UpToZero(text);
}

bool PalmDatabase::SetType(std::string_view text) {
  // Takes the first four characters and ignores the rest. A shorter text is refused, not padded,
  // so "abc" can pass IsType and still fail here.
  const auto code = FourCharToCode(text);
  if (!d->open || !code) return false;
  SetType(*code);
  return true;
}

std::optional<std::string> PalmDatabase::GetCreatorText() const {
  if (!d->open) return std::nullopt;
  return CodeToFourChar(d->content.header.creator);
}

bool PalmDatabase::IsCreator(std::string_view text) const {
  // Compares up to the first zero byte, by the same rule as IsType.
  return d->open && UpToZero(CodeToFourChar(d->content.header.creator)) == UpToZero(text);
}

bool PalmDatabase::SetCreator(std::string_view text) {
  // Length rules are those of SetType; the call below picks the overload that takes a number.
  const auto code = FourCharToCode(text);
  if (!d->open || !code) return false;
  SetCreator(*code);
  return true;
}

std::uint16_t PalmDatabase::GetChunkCount() const {
  // The limit is applied before the cast, as a bare cast to 16 bits would turn 65536 chunks into
  // 0.
  return d->open ? static_cast<std::uint16_t>(std::min<std::size_t>(d->Chunks().size(), kMaxChunks)) : 0;
}

// The app info and sort info blocks are held apart from the open state, so
// they answer on a closed database too.
bool PalmDatabase::SetAppInfo(std::span<const std::uint8_t> data) {
  // Copies the bytes, so the caller's buffer may go away afterwards. An empty span removes the
  // block, because GetAppInfo reports an empty one as absent.
  d->content.appInfo.assign(data.begin(), data.end());
  d->modified = true;
  return true;
}

std::optional<std::vector<std::uint8_t>> PalmDatabase::GetAppInfo() const {
  if (d->content.appInfo.empty()) return std::nullopt;
  return d->content.appInfo;
}

bool PalmDatabase::SetSortInfo(std::span<const std::uint8_t> data) {
  d->content.sortInfo.assign(data.begin(), data.end());
  d->modified = true;
  return true;
}

std::optional<std::vector<std::uint8_t>> PalmDatabase::GetSortInfo() const {
  // Empty and absent are the same state here: setting an empty block makes this return nullopt.
  if (d->content.sortInfo.empty()) return std::nullopt;
  return d->content.sortInfo;
}

}  // namespace palmdb
