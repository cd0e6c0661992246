// A program outside the tree: writes a record database with the installed
// Palm database library, loads it back and prints what it holds.
#include <cstdio>
#include <string>

#include <palmdb/palm_database.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const unsigned char hello[] = {'h', 'e', 'l', 'l', 'o'};
  palmdb::PalmDatabase made(argv[1], palmdb::PalmDatabaseKind::Record);
  std::uint32_t id = 0;
  if (!made.Open(true, true, false) || !made.SetName("Outside") || !made.SetType("DATA") || !made.SetCreator("Test") ||
      !made.AddRecordWithNewId(id, hello, 0, 0xFFFF, false) || !made.Close())
    return 1;
  palmdb::PalmDatabase loaded(argv[1], palmdb::PalmDatabaseKind::Detect);
  if (!loaded.Open(false, false, false)) return 1;
  const auto record = loaded.GetRecordAt(0);
  std::printf("%s %u %s\n", loaded.GetName().value_or("?").c_str(), loaded.GetChunkCount(),
              record ? std::string(record->data.begin(), record->data.end()).c_str() : "?");
  return 0;
}
