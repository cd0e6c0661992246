// Writes a database of chosen shape, for the whole-process timings and the
// fuzzing seeds: palmdb_make_database resource|record COUNT SIZE OUT
// [APPINFO [SORTINFO]]. Resources are "snd " with ids 0..COUNT-1; records get
// new unique ids. Every chunk is SIZE bytes of a pattern that differs from
// chunk to chunk; APPINFO and SORTINFO are block sizes (0: none).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "palmdb/palm_database.h"

namespace {

bool ParseCount(const char* text, unsigned long max, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text, &end, 10);
  return end != text && *end == '\0' && value <= max;
}

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned long seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long count = 0;
  unsigned long size = 0;
  unsigned long appInfo = 0;
  unsigned long sortInfo = 0;
  const std::string_view kindText = argc > 1 ? argv[1] : "";
  const bool resource = kindText == "resource";
  if (argc < 5 || argc > 7 || (!resource && kindText != "record") || !ParseCount(argv[2], palmdb::kMaxChunks, count) ||
      !ParseCount(argv[3], 64u << 20, size) || (argc > 5 && !ParseCount(argv[5], 1u << 20, appInfo)) ||
      (argc > 6 && !ParseCount(argv[6], 1u << 20, sortInfo))) {
    std::fprintf(stderr, "usage: palmdb_make_database resource|record COUNT SIZE OUT [APPINFO [SORTINFO]]\n");
    return 2;
  }
  const auto kind = resource ? palmdb::PalmDatabaseKind::Resource : palmdb::PalmDatabaseKind::Record;
  palmdb::PalmDatabase db(argv[4], kind);
  if (!db.Open(true, true, false)) {
    std::fprintf(stderr, "%s: %s\n", argv[4], db.GetLastError().c_str());
    return 1;
  }
  db.SetName(resource ? "Generated resources" : "Generated records");
  db.SetType(resource ? "snd " : "DATA");
  db.SetCreator("Qvte");
  // A fixed date keeps the file the same from run to run.
  db.SetCreationDate(palmdb::UnixToPalmTime(1000000000));
  db.SetModificationDate(palmdb::UnixToPalmTime(1000000000));
  if (appInfo != 0) db.SetAppInfo(Pattern(appInfo, 7));
  if (sortInfo != 0) db.SetSortInfo(Pattern(sortInfo, 11));
  bool ok = true;
  for (unsigned long i = 0; i < count && ok; ++i) {
    const auto data = Pattern(size, i);
    if (resource) {
      auto id = static_cast<std::uint16_t>(i);
      ok = db.AddResource("snd ", id, data, true, false);
    } else {
      std::uint32_t id = 0;
      ok = db.AddRecordWithNewId(id, data, 0, 0xFFFF, true);
    }
  }
  if (!ok || !db.Close()) {
    std::fprintf(stderr, "%s: %s\n", argv[4], ok ? db.GetLastError().c_str() : "cannot add a chunk");
    return 1;
  }
  return 0;
}
