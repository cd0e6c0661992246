// Fuzz target for the database reader: each input is loaded as a resource
// and as a record database, from memory and from a file, listed with its
// chunks, written back as an image and loaded again. Loading from memory and
// from a file must agree, and the image must load to the same database;
// anything else aborts with what differed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "palmdb/palm_database.h"

namespace {

using palmdb::PalmDatabase;
using palmdb::PalmDatabaseKind;

[[noreturn]] void Mismatch(const char* what, PalmDatabaseKind kind) {
  std::fprintf(stderr, "fuzz_palmdb: %s differs (%s database)\n", what,
               kind == PalmDatabaseKind::Resource ? "resource" : "record");
  std::abort();
}

// Compares everything the reader takes from a file; local offsets too, which
// BuildImage sets on the database it lays out.
void ExpectSame(const PalmDatabase& a, const PalmDatabase& b, PalmDatabaseKind kind) {
  if (a.GetName() != b.GetName()) Mismatch("name", kind);
  if (a.GetAttributes() != b.GetAttributes()) Mismatch("attributes", kind);
  if (a.GetVersion() != b.GetVersion()) Mismatch("version", kind);
  if (a.GetCreationDate() != b.GetCreationDate()) Mismatch("creation date", kind);
  if (a.GetModificationDate() != b.GetModificationDate()) Mismatch("modification date", kind);
  if (a.GetBackupDate() != b.GetBackupDate()) Mismatch("backup date", kind);
  if (a.GetModificationNumber() != b.GetModificationNumber()) Mismatch("modification number", kind);
  if (a.GetType() != b.GetType()) Mismatch("type", kind);
  if (a.GetCreator() != b.GetCreator()) Mismatch("creator", kind);
  if (a.GetUniqueIdSeed() != b.GetUniqueIdSeed()) Mismatch("unique id seed", kind);
  if (a.GetAppInfo() != b.GetAppInfo()) Mismatch("app info", kind);
  if (a.GetSortInfo() != b.GetSortInfo()) Mismatch("sort info", kind);
  const auto& chunksA = a.GetChunkTable();
  const auto& chunksB = b.GetChunkTable();
  if (chunksA.size() != chunksB.size()) Mismatch("chunk count", kind);
  for (std::size_t i = 0; i < chunksA.size(); ++i) {
    const auto& x = chunksA[i];
    const auto& y = chunksB[i];
    if (x.data != y.data) Mismatch("chunk bytes", kind);
    if (kind == PalmDatabaseKind::Resource) {
      if (x.resourceEntry.type != y.resourceEntry.type || x.resourceEntry.id != y.resourceEntry.id ||
          x.resourceEntry.localOffset != y.resourceEntry.localOffset) {
        Mismatch("resource entry", kind);
      }
    } else if (x.recordEntry.attributes != y.recordEntry.attributes ||
               x.recordEntry.uniqueId != y.recordEntry.uniqueId ||
               x.recordEntry.localOffset != y.recordEntry.localOffset) {
      Mismatch("record entry", kind);
    }
  }
}

std::FILE* NullOutput() {
  static std::FILE* const out = std::fopen("/dev/null", "w");
  return out;
}

// The input as a file that lives in memory only, named through /proc.
class MemoryFile {
 public:
  explicit MemoryFile(std::span<const std::uint8_t> bytes) : fd_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  bool Valid() const { return fd_ >= 0; }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

void RoundTrip(std::span<const std::uint8_t> input, const MemoryFile& file, PalmDatabaseKind kind) {
  PalmDatabase db("fuzz-input", kind);
  const bool loaded = db.OpenImage(input);
  if (file.Valid()) {
    // Open reads the file piece by piece, OpenImage takes the bytes whole.
    PalmDatabase fromFile(file.Path(), kind);
    if (fromFile.Open(false, false, false) != loaded) Mismatch("loading from a file and from memory", kind);
    if (loaded) ExpectSame(db, fromFile, kind);
    fromFile.CloseWithoutSaving();
  }
  if (!loaded) return;

  db.Dump(NullOutput(), true, false);
  db.Dump(NullOutput(), true, true);
  const auto image = db.BuildImage();
  if (!image) {
    std::fprintf(stderr, "fuzz_palmdb: BuildImage failed: %s\n", db.GetLastError().c_str());
    std::abort();
  }
  PalmDatabase again("fuzz-image", kind);
  if (!again.OpenImage(*image)) {
    std::fprintf(stderr, "fuzz_palmdb: the image does not load: %s\n", again.GetLastError().c_str());
    std::abort();
  }
  ExpectSame(db, again, kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const MemoryFile file(input);
  RoundTrip(input, file, PalmDatabaseKind::Resource);
  RoundTrip(input, file, PalmDatabaseKind::Record);
  return 0;
}
