// The text listing of a database, and its two helpers: the text of a date
// and framed rows of bytes. Output is gathered in a buffer and handed to the
// stream in large pieces.
#include <cstdarg>
#include <cstdint>
#include <ctime>

#include "byteio/escape_controls.h"
#include "database_state.h"

namespace palmdb {
namespace {

// Collects text and writes it to a stream in pieces of about 64 KiB.
class TextOut {
 public:
  explicit TextOut(std::FILE* out) : out_(out) { text_.reserve(kFlushSize + 4096); }
  ~TextOut() { Flush(); }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  void Put(std::string_view text) {
    text_.append(text);
    if (text_.size() >= kFlushSize) Flush();
  }
  void Put(char c) {
    text_.push_back(c);
    if (text_.size() >= kFlushSize) Flush();
  }
  // Bytes as shown in a listing: printable ASCII as itself, anything else as ".".
  void PutShown(std::span<const std::uint8_t> bytes) {
    const std::size_t start = text_.size();
    text_.resize(start + bytes.size());
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      const std::uint8_t byte = bytes[k];
      text_[start + k] = byte < 0x20 || byte >= 0x7F ? '.' : static_cast<char>(byte);
    }
    if (text_.size() >= kFlushSize) Flush();
  }
  void Spaces(int count) {
    if (count > 0) text_.append(static_cast<std::size_t>(count), ' ');
  }

  __attribute__((format(printf, 2, 3))) void Format(const char* format, ...) {
    char line[1200];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) Put(std::string_view(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1)));
  }

  void Flush() {
    if (!text_.empty() && out_ != nullptr) std::fwrite(text_.data(), 1, text_.size(), out_);
    text_.clear();
  }

 private:
  static constexpr std::size_t kFlushSize = 64 * 1024;
  std::FILE* out_;
  std::string text_;
};

void PutBytes(TextOut& out, std::span<const std::uint8_t> data, int indent, int width, int lines, bool truncate) {
  const std::size_t rowWidth = width < 1 ? 1 : static_cast<std::size_t>(width);
  out.Spaces(indent);
  out.Put("| ");
  // Row by row; the line count only changes at the end of a full row, so it
  // is checked where each row starts.
  std::size_t i = 0;
  while (i < data.size()) {
    if (lines < 0 && truncate) break;
    const std::size_t rowEnd = std::min(data.size(), (i / rowWidth + 1) * rowWidth);
    out.PutShown(data.subspan(i, rowEnd - i));
    i = rowEnd;
    if (i % rowWidth == 0) {
      out.Put(" |\n");
      if (i != data.size()) {
        out.Spaces(indent);
        out.Put("| ");
      }
      // Only the sign of the count matters from here on; stop before it could wrap.
      if (lines >= 0) --lines;
    } else {
      out.Put(" |");  // the last row is short; the caller's next output ends the line
    }
  }
  if (lines < 0 && i < data.size() && truncate) out.Put(" [truncated]\n");
}

struct BitName {
  unsigned bit;
  const char* line;
};

constexpr BitName kHeaderBits[] = {
    {dmHdrAttrResDB, "    dmHdrAttrResDB\n"},
    {dmHdrAttrReadOnly, "    dmHdrAttrReadOnly\n"},
    {dmHdrAttrAppInfoDirty, "    dmHdrAttrAppInfoDirty\n"},
    {dmHdrAttrBackup, "    dmHdrAttrBackup\n"},
    {dmHdrAttrOKToInstallNewer, "    dmHdrAttrOKToInstallNewer\n"},
    {dmHdrAttrResetAfterInstall, "    dmHdrAttrResetAfterInstall\n"},
    {dmHdrAttrCopyPrevention, "    dmHdrAttrCopyPrevention\n"},
    {dmHdrAttrStream, "    dmHdrAttrStream\n"},
    {dmHdrAttrHidden, "    dmHdrAttrHidden\n"},
    {dmHdrAttrLaunchableData, "    dmHdrAttrLaunchableData\n"},
    {dmHdrAttrRecyclable, "    dmHdrAttrRecyclable\n"},
    {dmHdrAttrBundle, "    dmHdrAttrBundle\n"},
    {dmHdrAttrOpen, "    dmHdrAttrOpen\n"},
};

constexpr BitName kRecordBits[] = {
    {dmRecAttrDelete, "      dmRecAttrDelete\n"},
    {dmRecAttrDirty, "      dmRecAttrDirty\n"},
    {dmRecAttrBusy, "      dmRecAttrBusy\n"},
    {dmRecAttrSecret, "      dmRecAttrSecret\n"},
};

unsigned long Wide(std::uint32_t value) { return value; }

// A name, path or four-character code as the listing shows it: up to its
// first zero byte (as "%s" always showed it), control bytes escaped so that
// none reaches the terminal.
std::string Shown(std::string_view text) { return byteio::EscapeControls(text.substr(0, text.find('\0'))); }

void PutDate(TextOut& out, const char* label, PalmTime date) {
  out.Format("%s%lu (%s)\n", label, Wide(date), PalmTimeToText(date).c_str());
}

void PutChunk(TextOut& out, const PalmChunk& chunk, PalmDatabaseKind kind, bool truncate) {
  if (kind == PalmDatabaseKind::Resource) {
    out.Format("    %s %hu\n", Shown(CodeToFourChar(chunk.resourceEntry.type)).c_str(), chunk.resourceEntry.id);
  } else {
    const std::uint8_t attributes = chunk.recordEntry.attributes;
    out.Format("    unique id: %lu\n", Wide(UnpackUniqueId(chunk.recordEntry.uniqueId)));
    out.Put("    attributes:\n");
    if (attributes == 0) out.Put("      none\n");
    for (const auto& [bit, line] : kRecordBits) {
      if ((attributes & bit) != 0) out.Put(line);
    }
  }
  out.Format("    length: %lu\n", Wide(chunk.length()));
  PutBytes(out, chunk.data, 6, 64, 10, truncate);
  out.Put("\n    ----------\n");
}

}  // namespace

std::string PalmTimeToText(PalmTime t) {
  if (t == 0) return "none";
  // Through a signed 64-bit time, so dates before 1970 come out as such.
  const auto unixTime = static_cast<std::time_t>(std::int64_t{t} - std::int64_t{kPalmEpochOffset});
  std::tm local{};
  if (localtime_r(&unixTime, &local) == nullptr) return {};
  char text[1000];
  // The locale's own date and time text is what is wanted, two-digit years included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
  const std::size_t n = std::strftime(text, sizeof text, "%c", &local);
#pragma GCC diagnostic pop
  return std::string(text, n);
}

void DumpBytes(std::FILE* out, std::span<const std::uint8_t> data, int indent, int width, int lines,
               bool truncate) {
  TextOut text(out);
  PutBytes(text, data, indent, width, lines, truncate);
}

void PalmDatabase::Dump(bool dumpChunks, bool truncate) const { Dump(stdout, dumpChunks, truncate); }

void PalmDatabase::Dump(std::FILE* stream, bool dumpChunks, bool truncate) const {
  if (!d->open) return;
  TextOut out(stream);
  const auto& header = d->content.header;
  out.Put("Dumping file: ");
  out.Put(Shown(d->path));
  out.Put("\n----------------\n  name: ");
  out.Put(Shown(GetName().value_or("")));
  out.Put('\n');

  out.Put("  attributes: \n");
  if (header.attributes == 0) out.Put("    none\n");
  for (const auto& [bit, line] : kHeaderBits) {
    if ((header.attributes & bit) != 0) out.Put(line);
  }
  out.Format("  version: %hu\n", header.version);
  PutDate(out, "  creation:     ", header.creationDate);
  PutDate(out, "  modification: ", header.modificationDate);
  PutDate(out, "  last backup:  ", header.lastBackupDate);
  out.Format("  modificiaton #: %lu\n", Wide(header.modificationNumber));
  out.Format("  type: %s\n", Shown(CodeToFourChar(header.type)).c_str());
  out.Format("  creator: %s\n", Shown(CodeToFourChar(header.creator)).c_str());
  out.Format("  unique id seed: %lu\n", Wide(header.uniqueIdSeed & 0xFFFFFF));

  if (!d->content.appInfo.empty()) {
    out.Put("  appInfoBlock: \n");
    PutBytes(out, d->content.appInfo, 4, 64, 10, truncate);
    out.Put("\n");
  }
  if (!d->content.sortInfo.empty()) {
    out.Put("  sortInfoBlock: \n");
    PutBytes(out, d->content.sortInfo, 4, 64, 10, truncate);
    out.Put("\n");
  }
  const std::uint16_t count = GetChunkCount();
  out.Format("  num chunks: %hu\n", count);

  if (dumpChunks && count != 0) {
    if (d->kind == PalmDatabaseKind::Resource) {
      out.Put("  dumping resources\n  -----------------\n");
    } else if (d->kind == PalmDatabaseKind::Record) {
      out.Put("  dumping records\n  -----------------\n");
    } else {
      return;  // no entry form to list, and no closing line break
    }
    for (std::uint32_t i = 0; i < count; ++i) PutChunk(out, d->Chunks()[i], d->kind, truncate);
  }
  out.Put("\n");
}

}  // namespace palmdb
