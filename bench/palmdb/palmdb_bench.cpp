// Costs of building, loading, saving and listing large databases.
//
// AddResource is run for 16384 and 65535 resources so that the two times can
// be compared: the adds should grow linearly. The file benchmarks work in
// PALMDB_BENCH_DIR, else /dev/shm, else the temporary folder, so that a
// disk's flush time does not hide the library's own cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "palmdb/palm_database.h"

namespace {

namespace fs = std::filesystem;
using palmdb::PalmDatabase;
using palmdb::PalmDatabaseKind;

constexpr std::uint32_t kRecords = 65535;
constexpr std::size_t kRecordSize = 256;

fs::path BenchFolder() {
  if (const char* chosen = std::getenv("PALMDB_BENCH_DIR")) return chosen;
  if (fs::is_directory("/dev/shm")) return "/dev/shm";
  return fs::temp_directory_path();
}

// A database written once per run into the bench folder and removed at exit.
template <typename Fill>
std::string MakeDatabase(const char* name, PalmDatabaseKind kind, Fill fill) {
  const auto file = (BenchFolder() / ("palmdb-bench-" + std::to_string(getpid()) + "-" + name)).string();
  PalmDatabase db(file, kind);
  db.Open(true, true, false);
  fill(db);
  db.Close();
  return file;
}

// 1000 resources of 63940 bytes (64 MB), as a long sound is stored.
const std::string& LargeResourceDatabasePath() {
  static const std::string path = MakeDatabase("large.prc", PalmDatabaseKind::Resource, [](PalmDatabase& db) {
    std::vector<std::uint8_t> data(63940, 0x80);
    for (std::uint16_t i = 0; i < 1000; ++i) {
      std::uint16_t id = i;
      db.AddResource("snd ", id, data, true, false);
    }
  });
  return path;
}

// 60000 records of 100 bytes.
const std::string& ManyRecordsDatabasePath() {
  static const std::string path = MakeDatabase("many.pdb", PalmDatabaseKind::Record, [](PalmDatabase& db) {
    std::vector<std::uint8_t> data(100, 0x41);
    for (std::uint32_t i = 0; i < 60000; ++i) {
      std::uint32_t id = 0;
      db.AddRecordWithNewId(id, data, 0, 0xFFFF, true);
    }
  });
  return path;
}

// Load a database and write it elsewhere as a new one, as a copy command does.
void CopyDatabase(benchmark::State& state, const std::string& source) {
  const std::string destination = source + ".copy";
  for (auto _ : state) {
    PalmDatabase db(source, PalmDatabaseKind::Detect);
    if (!db.Open(false, false, false)) state.SkipWithError(db.GetLastError().c_str());
    if (!db.SaveCopyAs(destination)) state.SkipWithError(db.GetLastError().c_str());
    db.CloseWithoutSaving();
  }
  fs::remove(destination);
}

void BM_Copy64MBResourceDatabase(benchmark::State& state) { CopyDatabase(state, LargeResourceDatabasePath()); }
BENCHMARK(BM_Copy64MBResourceDatabase)->Unit(benchmark::kMillisecond);

void BM_Copy60000RecordDatabase(benchmark::State& state) { CopyDatabase(state, ManyRecordsDatabasePath()); }
BENCHMARK(BM_Copy60000RecordDatabase)->Unit(benchmark::kMillisecond);

// A record database of 65535 records of 256 bytes.
const std::string& RecordDatabasePath() {
  static const std::string path = MakeDatabase("records.pdb", PalmDatabaseKind::Record, [](PalmDatabase& db) {
    std::vector<std::uint8_t> data(kRecordSize);
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      for (std::size_t j = 0; j < data.size(); ++j) data[j] = static_cast<std::uint8_t>(i + j);
      std::uint32_t id = 0;
      db.AddRecordWithNewId(id, data, 0, 0xFFFF, true);
    }
  });
  return path;
}

void BM_AddResourceWithReplace(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  const std::vector<std::uint8_t> data(16, 0x5A);
  for (auto _ : state) {
    PalmDatabase db("bench.prc", PalmDatabaseKind::Resource);
    db.Open(false, false, true);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint16_t id = static_cast<std::uint16_t>(i);
      db.AddResource("tbmp", id, data, true, false);
    }
    benchmark::DoNotOptimize(db.GetChunkCount());
  }
  state.counters["ns_per_add"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddResourceWithReplace)->Arg(16384)->Arg(65535)->Unit(benchmark::kMillisecond);

void BM_Load65535Records(benchmark::State& state) {
  const auto& path = RecordDatabasePath();
  for (auto _ : state) {
    PalmDatabase db(path, PalmDatabaseKind::Record);
    if (!db.Open(false, false, false)) state.SkipWithError(db.GetLastError().c_str());
    benchmark::DoNotOptimize(db.GetChunkCount());
    db.CloseWithoutSaving();
  }
}
BENCHMARK(BM_Load65535Records)->Unit(benchmark::kMillisecond);

void BM_Save65535Records(benchmark::State& state) {
  PalmDatabase db(RecordDatabasePath(), PalmDatabaseKind::Record);
  db.Open(false, false, false);
  for (auto _ : state) {
    if (!db.Save()) state.SkipWithError(db.GetLastError().c_str());
  }
  db.CloseWithoutSaving();
}
BENCHMARK(BM_Save65535Records)->Unit(benchmark::kMillisecond);

void BM_DumpChunksOf65535Records(benchmark::State& state) {
  PalmDatabase db(RecordDatabasePath(), PalmDatabaseKind::Record);
  db.Open(false, false, false);
  std::FILE* null = std::fopen("/dev/null", "w");
  for (auto _ : state) db.Dump(null, true, false);
  std::fclose(null);
  db.CloseWithoutSaving();
}
BENCHMARK(BM_DumpChunksOf65535Records)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The databases made for the run go again.
  for (const char* name : {"records.pdb", "large.prc", "many.pdb"}) {
    fs::remove(BenchFolder() / ("palmdb-bench-" + std::to_string(getpid()) + "-" + name));
  }
  return 0;
}
