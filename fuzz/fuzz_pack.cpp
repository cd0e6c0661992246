// Fuzz target for pack, the reader of a folder that unpack writes: each input
// is laid out as such a folder, header.json first, then files, each part
// after a line "--" holding the file's name up to its first newline and its
// bytes after it. Names that no folder could hold ("", ".", "..", a slash)
// are left out. Whatever pack makes of the folder must come back byte for
// byte through unpack and pack again; anything else aborts with what
// differed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/command.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_pack: %s\n", what);
  std::abort();
}

void Empty(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// The scratch folder of this process, made once and removed when it ends.
const fs::path& Work() {
  static const fs::path work = [] {
    std::string pattern = (fs::temp_directory_path() / "fuzz-pack-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder");
    return fs::path(pattern);
  }();
  static const bool removedAtExit = std::atexit([] { Empty(Work()); }) == 0;
  (void)removedAtExit;
  return work;
}

bool Write(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Run(int (*command)(std::span<const std::string>), std::vector<std::string> args) {
  return command(args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const fs::path folder = Work() / "in.d";
  const fs::path packed = Work() / "packed.pdb";
  const fs::path again = Work() / "again.d";
  const fs::path repacked = Work() / "repacked.pdb";
  for (const fs::path& path : {folder, packed, again, repacked}) Empty(path);
  std::error_code error;
  if (!fs::create_directory(folder, error)) Fail("cannot make the input folder");

  constexpr std::string_view kSeparator = "\n--\n";
  std::size_t at = input.find(kSeparator);
  if (!Write(folder / "header.json", input.substr(0, at))) Fail("cannot write header.json");
  // Bounded: each part moves past a separator.
  while (at != std::string_view::npos) {
    const std::size_t from = at + kSeparator.size();
    at = input.find(kSeparator, from);
    const std::string_view part = input.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    const std::size_t newline = part.find('\n');
    const std::string_view name = part.substr(0, newline);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || name.size() > 200 || newline == std::string_view::npos)
      continue;
    if (!Write(folder / std::string(name), part.substr(newline + 1))) continue;
  }

  if (Run(cli::RunPack, {folder.string(), "-o", packed.string()}) != 0) return 0;
  if (Run(cli::RunUnpack, {packed.string(), "-d", again.string()}) != 0) Fail("unpack refused what pack wrote");
  if (Run(cli::RunPack, {again.string(), "-o", repacked.string()}) != 0) Fail("pack refused what unpack wrote");
  if (Read(packed) != Read(repacked)) Fail("the database differs after unpack and pack");
  return 0;
}
