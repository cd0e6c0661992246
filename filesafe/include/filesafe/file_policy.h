// What every command that writes asks before and while it writes, so that
// each asks it the same way and says it in the same words: which state of a
// file it read (FileIdentity), whether an output may be written at all
// (CheckOutputPath), and whether a file it is about to replace is still the
// one it read (WriteFileAtomically takes the identity for that).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace filesafe {

// What tells one state of a file from another: a file rewritten in place
// keeps its device and inode but not its size, modification and change times.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
  bool SameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// The identity of the file at path (after symbolic links), or of an open
// file; nullopt when it cannot be looked at.
std::optional<FileIdentity> IdentifyFile(const std::string& path);
std::optional<FileIdentity> IdentifyOpenFile(int fd);

// The refusals every writing command shares, as phrases that follow the
// path: "OUTPUT: already exists", to which the command line adds how to
// replace it ("; use --force to replace it").
inline constexpr std::string_view kAlreadyExists = "already exists";
inline constexpr std::string_view kUseForce = "; use --force to replace it";
// A file that changed between being read and being replaced.
inline constexpr std::string_view kChangedMeanwhile = "changed while it was being rewritten; it was left as it is";

// What a write to an output must keep clear of.
struct OutputRules {
  // An existing regular file (or a symbolic link that leads nowhere) may be
  // replaced: the user said --force.
  bool mayReplace = false;
  // Files the command reads; the output is never one of them, through links
  // of both kinds.
  std::span<const std::string> inputs;
  // What the inputs are, for the refusal: "the sound file being converted"
  // gives "OUTPUT: is the sound file being converted; choose another output".
  std::string_view inputRole = "the file being read";
  // Folders the command reads (described by inputRole too); the output is
  // never one of them, inside one, or one of their files by another name.
  std::span<const std::string> inputFolders;

  // The rules for a command that reads the files inputs, or the folders
  // folders, described by role.
  static OutputRules ReadingFiles(bool mayReplace, std::span<const std::string> inputs, std::string_view role) {
    return {mayReplace, inputs, role, {}};
  }
  static OutputRules ReadingFolders(bool mayReplace, std::span<const std::string> folders, std::string_view role) {
    return {mayReplace, {}, role, folders};
  }
};

// Why output may not be written, or nullopt when it may. A folder, a
// device, FIFO or socket is never written; an input never, nor anything in
// an input folder (filesafe/output_place.h); anything that exists there,
// even a symbolic link that leads nowhere, only with mayReplace. The reason
// is a phrase that follows the path.
std::optional<std::string> CheckOutputPath(const std::string& output, const OutputRules& rules);

// Where a write to path lands: path itself, or the end of the chain of
// symbolic links that starts there, whether or not a file stands there yet;
// nullopt with errno set when the chain cannot be read (too long, a loop).
std::optional<std::string> FollowLinks(const std::string& path);

}  // namespace filesafe
