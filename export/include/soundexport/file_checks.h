// Checks that keep the user's files safe around a Save: whether the sound
// file is still the one that was loaded, and whether an output path may be
// written at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace soundexport {

// What tells one state of a file from another: a file rewritten in place
// keeps its device and inode but not its size, modification and change times.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path (after symbolic links); nullopt when it
// cannot be looked at.
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// Why output may not be written for a sound read from input, or nullopt when
// it may: a folder, a device, FIFO or socket, or the input itself (through
// links too) is never written; anything that exists there, even a symbolic
// link that leads nowhere, only when mayReplace. The reason is a phrase that
// follows the path ("OUTPUT: already exists").
inline constexpr std::string_view kAlreadyExists = "already exists";
std::optional<std::string> CheckOutputPath(const std::string& input, const std::string& output, bool mayReplace);

}  // namespace soundexport
