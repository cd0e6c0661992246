// Small helpers for tests: the scratch folder every test writes into,
// whole-file reads and writes, and the WAVE files written from code so that
// their exact length is known.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace testsupport {

// A fresh folder of its own (tests run in parallel), removed with everything
// in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "quavette-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr)
      path_ = templ;
    else
      ADD_FAILURE() << "cannot make a scratch folder";
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // Tests may leave the folder read-only; open it up before removing it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A WAVE file with a canonical 44-byte header: format tag (1 integer PCM,
// 3 float), rate, channels and bits a sample, then `data` as it is.
inline std::vector<std::uint8_t> WaveBytes(std::uint16_t tag, std::uint32_t rate, std::uint16_t channels,
                                           const std::vector<std::uint8_t>& data, std::uint16_t bits) {
  std::vector<std::uint8_t> out{'R', 'I', 'F', 'F'};
  PutLe(out, 36 + data.size(), 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(out, 16, 4);
  PutLe(out, tag, 2);
  PutLe(out, channels, 2);
  PutLe(out, rate, 4);
  PutLe(out, rate * channels * bits / 8u, 4);
  PutLe(out, channels * bits / 8u, 2);
  PutLe(out, bits, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLe(out, data.size(), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A 16-bit PCM WAVE file of `frames` frames; every channel carries the same
// ramp, so a mono mixdown keeps it.
inline std::vector<std::uint8_t> MakeWave(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames) {
  std::vector<std::uint8_t> data;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>((i % 200) * 100 - 10000));
    for (std::uint16_t c = 0; c < channels; ++c) PutLe(data, sample, 2);
  }
  return WaveBytes(1, rate, channels, data, 16);
}

// True when the ffmpeg command line is there to make fixtures.
inline bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

}  // namespace testsupport
