/*
 * Makes temporary names in a target's folder, mixing the clock, the process id and a counter into
 * the suffix, and splits paths at their last slash. The names are only text: nothing is created or
 * reserved on disk.
 */
#include "temp_names.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace filesafe {

namespace {

// The longest name a folder entry may have; 255 where the system does not say.
std::size_t LongestName(const std::string& folder) {
  errno = 0;
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both for no limit and for an error.
  return max > 0 ? static_cast<std::size_t>(max) : 255;
}

}  // namespace

std::string TempNameBeside(const std::string& folder, const std::string& base) {
  // Calls that read the same clock value still start from different counts.
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<std::uint64_t>(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
  // splitmix64 finaliser, for well-spread bits.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += kAlphabet[x % 36];
    x /= 36;
  }
  // "." + kept + "." + 8 characters + ".tmp"
  constexpr std::size_t kAdded = 14;
  const std::size_t room = LongestName(folder);
  // With a limit of 255, a base of 250 bytes is cut to 241, and 241 + 14 is 255 again.
  const std::size_t keep = room > kAdded ? std::min(base.size(), room - kAdded) : 0;
  return folder + "/." + base.substr(0, keep) + "." + suffix + ".tmp";
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For /name the slash itself is the folder; cutting before it would leave an empty string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace filesafe
