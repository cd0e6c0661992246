#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <utility>

namespace palmdb {
namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// How many buffers one readv or writev takes (IOV_MAX on Linux).
constexpr std::size_t kMaxIoParts = 1024;

// Owns a file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Hands the descriptor over to the caller, who closes it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes now and reports the result, which can carry a late write error.
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

UniqueFd OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

// The size of a file that can hold a database; a file that is not a regular
// file, or too large for 32-bit offsets, is refused before anything is read.
std::expected<std::uint64_t, std::string> MeasureForReading(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected("cannot measure file: " + ErrnoText(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected("cannot read file: " + ErrnoText(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > 0xFFFFFFFFu) {
    return std::unexpected("file is too large for a database (" + std::to_string(size) + " bytes)");
  }
  return size;
}

// Reads at most limit bytes, as many as the file has now.
std::expected<FileContent, std::string> ReadAll(int fd, std::size_t limit) {
  const auto size = MeasureForReading(fd);
  if (!size) return std::unexpected(size.error());
  FileContent content;
  const auto wanted = std::min<std::size_t>(static_cast<std::size_t>(*size), limit);
  content.data = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
  while (content.size < wanted) {
    const ssize_t n = ::read(fd, content.data.get() + content.size, wanted - content.size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("cannot read file: " + ErrnoText(errno));
    }
    if (n == 0) break;  // the file shrank while it was read: keep what is there
    content.size += static_cast<std::size_t>(n);
  }
  return content;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CurrentUmask() {
  // Reading the mask from the process status leaves it untouched; umask()
  // itself can only be read by setting it, which races with other threads.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// A name for a new file beside target that no one is likely to use; the
// creation with O_EXCL (or linkat) still checks that it is free.
std::string TempNameBeside(const std::string& folder, const std::string& base) {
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
  return folder + "/." + base + "." + suffix + ".tmp";
}

constexpr int kNameAttempts = 100;

using Pieces = std::span<const std::span<const std::uint8_t>>;

std::expected<void, std::string> WriteAllAndSync(int fd, Pieces pieces) {
  std::vector<iovec> parts;
  parts.reserve(pieces.size());
  for (const auto& piece : pieces) {
    // writev only reads the bytes; its interface just lacks the const.
    if (!piece.empty()) parts.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
  }
  std::size_t next = 0;
  while (next < parts.size()) {
    const auto count = static_cast<int>(std::min(parts.size() - next, kMaxIoParts));
    const ssize_t n = ::writev(fd, parts.data() + next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("write failed: " + ErrnoText(errno));
    }
    if (n == 0) return std::unexpected(std::string("write failed: nothing was written"));
    // A short write ends anywhere, even inside a part: go on from there.
    auto done = static_cast<std::size_t>(n);
    while (next < parts.size() && done >= parts[next].iov_len) {
      done -= parts[next].iov_len;
      ++next;
    }
    if (done > 0) {
      parts[next].iov_base = static_cast<std::uint8_t*>(parts[next].iov_base) + done;
      parts[next].iov_len -= done;
    }
  }
  if (::fsync(fd) != 0) return std::unexpected("write failed: " + ErrnoText(errno));
  return {};
}

struct TargetFacts {
  std::string path;  // the file to replace, after following a symbolic link
  mode_t mode = 0;
  bool exists = false;
  uid_t owner = 0;
  gid_t group = 0;
};

std::expected<TargetFacts, std::string> ExamineTarget(const std::string& path) {
  TargetFacts facts;
  facts.path = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    // A dangling link is replaced by the file itself.
    if (resolved) facts.path = resolved.get();
  }
  if (::stat(facts.path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::unexpected("cannot write " + path + ": " + ErrnoText(EISDIR));
    facts.exists = true;
    facts.mode = st.st_mode & 07777;
    facts.owner = st.st_uid;
    facts.group = st.st_gid;
  } else {
    facts.mode = 0666 & ~CurrentUmask();
  }
  return facts;
}

void ApplyPermissions(int fd, const TargetFacts& target) {
  if (target.exists && (target.owner != ::geteuid() || target.group != ::getegid())) {
    // Only a privileged writer can hand the file back to its owner; anyone
    // else's replacement is theirs, as any newly written file would be.
    if (::fchown(fd, target.owner, target.group) != 0) {
      // Keep the writer's ownership.
    }
  }
  // After fchown, which may clear set-id bits.
  if (::fchmod(fd, target.mode) != 0) {
    // The file keeps the mode it was created with.
  }
}

void SyncFolder(const std::string& folder) {
  // Makes the rename durable; a folder that cannot be synced is no failure.
  UniqueFd dir = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir.Valid()) ::fsync(dir.Get());
}

std::expected<void, std::string> RenameInto(const std::string& from, const TargetFacts& target,
                                            const std::string& shownPath) {
  if (::rename(from.c_str(), target.path.c_str()) != 0) {
    const int error = errno;
    ::unlink(from.c_str());
    return std::unexpected("cannot replace " + shownPath + ": " + ErrnoText(error));
  }
  return {};
}

enum class AnonymousOutcome { Done, Unsupported };

// Writes through an unnamed file that appears in the folder only once it is
// complete, so a crash leaves no partial file behind.
std::expected<AnonymousOutcome, std::string> WriteThroughAnonymousFile(const TargetFacts& target,
                                                                       const std::string& shownPath,
                                                                       Pieces bytes) {
  const std::string folder = FolderOf(target.path);
  UniqueFd fd = OpenRetrying(folder.c_str(), O_TMPFILE | O_WRONLY, target.mode);
  if (!fd.Valid()) return AnonymousOutcome::Unsupported;
  if (auto written = WriteAllAndSync(fd.Get(), bytes); !written) return std::unexpected(written.error());
  ApplyPermissions(fd.Get(), target);

  // linkat through /proc needs no privilege, unlike AT_EMPTY_PATH.
  const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
  const std::string base = BaseNameOf(target.path);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TempNameBeside(folder, base);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      fd.Close();
      if (auto renamed = RenameInto(name, target, shownPath); !renamed) return std::unexpected(renamed.error());
      SyncFolder(folder);
      return AnonymousOutcome::Done;
    }
    if (errno != EEXIST) break;
  }
  return AnonymousOutcome::Unsupported;
}

std::expected<void, std::string> WriteThroughNamedFile(const TargetFacts& target, const std::string& shownPath,
                                                       Pieces bytes) {
  const std::string folder = FolderOf(target.path);
  const std::string base = BaseNameOf(target.path);
  UniqueFd fd;
  std::string name;
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && !fd.Valid(); ++attempt) {
    name = TempNameBeside(folder, base);
    fd = OpenRetrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, target.mode);
    error = errno;
    if (!fd.Valid() && error != EEXIST) break;
  }
  if (!fd.Valid()) return std::unexpected("cannot create file in " + folder + ": " + ErrnoText(error));

  auto written = WriteAllAndSync(fd.Get(), bytes);
  if (written) {
    ApplyPermissions(fd.Get(), target);
    if (!fd.Close()) written = std::unexpected("write failed: " + ErrnoText(errno));
  }
  if (!written) {
    fd.Close();
    ::unlink(name.c_str());
    return written;
  }
  if (auto renamed = RenameInto(name, target, shownPath); !renamed) return renamed;
  SyncFolder(folder);
  return {};
}

}  // namespace

namespace {

std::expected<UniqueFd, std::string> OpenForOpen(const std::string& path, bool create, bool truncate) {
  UniqueFd fd = create ? OpenRetrying(path.c_str(), O_RDWR | O_CREAT, 0666) : OpenRetrying(path.c_str(), O_RDONLY);
  if (!fd.Valid()) return std::unexpected("cannot open file: " + ErrnoText(errno));
  if (truncate) {
    fd.Close();
    UniqueFd emptied = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!emptied.Valid()) return std::unexpected("cannot empty file: " + ErrnoText(errno));
    emptied.Close();
    fd = OpenRetrying(path.c_str(), O_RDONLY);
    if (!fd.Valid()) return std::unexpected("cannot open file: " + ErrnoText(errno));
  }
  return fd;
}

}  // namespace

std::expected<FileContent, std::string> ReadFileForOpen(const std::string& path, bool create, bool truncate) {
  auto fd = OpenForOpen(path, create, truncate);
  if (!fd) return std::unexpected(fd.error());
  return ReadAll(fd->Get(), SIZE_MAX);
}

std::expected<InputFile, std::string> OpenFileForLoad(const std::string& path, bool create, bool truncate) {
  auto fd = OpenForOpen(path, create, truncate);
  if (!fd) return std::unexpected(fd.error());
  const auto size = MeasureForReading(fd->Get());
  if (!size) return std::unexpected(size.error());
  return InputFile(fd->Release(), *size);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

std::expected<void, std::string> InputFile::ReadAt(std::uint64_t offset,
                                                   std::span<const std::span<std::uint8_t>> buffers) const {
  std::vector<iovec> parts;
  parts.reserve(std::min<std::size_t>(buffers.size(), kMaxIoParts));
  std::size_t next = 0;  // the first buffer not yet handed to a read
  while (next < buffers.size()) {
    // Up to kMaxIoParts buffers at a time, one readv each; a short read goes
    // on from where it stopped, even inside a buffer.
    while (next < buffers.size() && parts.size() < kMaxIoParts) {
      if (!buffers[next].empty()) parts.push_back({buffers[next].data(), buffers[next].size()});
      ++next;
    }
    std::size_t first = 0;
    while (first < parts.size()) {
      if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return std::unexpected(std::string("cannot read file: offset out of range"));
      }
      const ssize_t n = ::preadv(fd_, parts.data() + first, static_cast<int>(parts.size() - first),
                                 static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected("cannot read file: " + ErrnoText(errno));
      }
      if (n == 0) return std::unexpected(std::string("file became shorter while it was read"));
      offset += static_cast<std::uint64_t>(n);
      auto done = static_cast<std::size_t>(n);
      while (first < parts.size() && done >= parts[first].iov_len) {
        done -= parts[first].iov_len;
        ++first;
      }
      if (done > 0) {
        parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + done;
        parts[first].iov_len -= done;
      }
    }
    parts.clear();
  }
  return {};
}

std::expected<FileContent, std::string> ReadWholeFile(const std::string& path) {
  return ReadFileForOpen(path, false, false);
}

std::expected<std::vector<std::uint8_t>, std::string> ReadFilePrefix(const std::string& path,
                                                                     std::size_t count) {
  UniqueFd fd = OpenRetrying(path.c_str(), O_RDONLY);
  if (!fd.Valid()) return std::unexpected("cannot open file: " + ErrnoText(errno));
  auto content = ReadAll(fd.Get(), count);
  if (!content) return std::unexpected(content.error());
  if (content->size < count) return std::unexpected(std::string("file is too short"));
  const auto bytes = content->Bytes();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::expected<void, std::string> WriteFileAtomically(const std::string& path, Pieces pieces, TempFileMethod method) {
  if (path.empty()) return std::unexpected(std::string("no path given"));
  auto target = ExamineTarget(path);
  if (!target) return std::unexpected(target.error());
  if (method == TempFileMethod::Anonymous) {
    auto outcome = WriteThroughAnonymousFile(*target, path, pieces);
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome == AnonymousOutcome::Done) return {};
  }
  return WriteThroughNamedFile(*target, path, pieces);
}

std::expected<void, std::string> WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                                     TempFileMethod method) {
  const std::span<const std::uint8_t> pieces[] = {bytes};
  return WriteFileAtomically(path, pieces, method);
}

}  // namespace palmdb
