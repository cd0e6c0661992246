#include "file_sniff.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byteio/byte_reader.h"
#include "macsound/mac_resource_fork.h"
#include "macsound/mac_sound.h"
#include "midi/midi_file.h"

namespace media {
namespace {

// Enough for a MacBinary header, the longest fixed header looked at.
constexpr std::size_t kPrefixBytes = 128;
// Of a bare resource fork's header (data offset, map offset, data length,
// map length) and of its smallest map (28 bytes of header, 2 of type count).
constexpr std::size_t kForkHeaderBytes = 16;
constexpr std::uint64_t kSmallestMapBytes = 30;

// An owned file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to out.size() bytes from the current position; the count read,
// or -1 on an error. Ends at the end of the file.
ssize_t ReadUpTo(int fd, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool IsText(std::uint8_t c) { return c >= 0x20 || c == '\t' || c == '\r' || c == '\n'; }

// A cheap look at the first bytes: could the file be a resource fork, bare or
// in one of its containers? Only then is it read whole; an ordinary sound
// file fails every test here.
bool CouldBeMacContainer(std::span<const std::uint8_t> prefix, std::uint64_t fileSize) {
  if (fileSize > kMaxMacSoundFileBytes || prefix.size() < kForkHeaderBytes) return false;
  ByteReader big(prefix);
  const std::uint32_t first = big.Read32();
  ByteReader little(prefix, ByteOrder::Little);
  const std::uint32_t firstLittle = little.Read32();
  // AppleSingle and AppleDouble, also with the little-endian header that an
  // old tool wrote.
  for (std::uint32_t magic : {first, firstLittle}) {
    if (magic == 0x00051600 || magic == 0x00051607) return true;
  }
  // MacBinary: its fixed zero bytes and a name length of 1 to 63.
  if (prefix.size() >= 128 && prefix[0] == 0 && prefix[74] == 0 && prefix[82] == 0 && prefix[1] >= 1 &&
      prefix[1] <= 63)
    return true;
  // BinHex is text, perhaps after mail headers or notes.
  if (std::all_of(prefix.begin(), prefix.end(), IsText)) return true;
  // A bare fork: its data and map lie inside the file.
  const std::uint64_t dataOffset = first;
  const std::uint64_t mapOffset = big.Read32();
  const std::uint64_t dataLength = big.Read32();
  const std::uint64_t mapLength = big.Read32();
  return dataOffset >= kForkHeaderBytes && dataLength <= fileSize && dataOffset <= fileSize - dataLength &&
         mapLength >= kSmallestMapBytes && mapLength <= fileSize && mapOffset <= fileSize - mapLength;
}

}  // namespace

OSErr SniffFile(const std::string& path, SniffedFile& out) {
  out = SniffedFile{};
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT || errno == ENOTDIR ? fnfErr : ioErr;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return ioErr;
  if (!S_ISREG(info.st_mode)) return paramErr;
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);

  std::array<std::uint8_t, kPrefixBytes> buffer{};
  const ssize_t got = ReadUpTo(fd.get(), buffer);
  if (got < 0) return ioErr;
  const std::span<const std::uint8_t> prefix(buffer.data(), static_cast<std::size_t>(got));

  if (LooksLikeMidiFile(prefix)) {
    out.kind = FileKind::Midi;
    return noErr;
  }
  if (!CouldBeMacContainer(prefix, fileSize)) return noErr;

  // (A file that grew since fstat is read as far as that size.)
  std::vector<std::uint8_t> whole(std::max<std::size_t>(static_cast<std::size_t>(fileSize), prefix.size()));
  std::copy(prefix.begin(), prefix.end(), whole.begin());
  const ssize_t rest = ReadUpTo(fd.get(), std::span(whole).subspan(prefix.size()));
  if (rest < 0) return ioErr;
  whole.resize(prefix.size() + static_cast<std::size_t>(rest));

  auto fork = ExtractResourceFork(whole);
  if (!fork) return noErr;
  if (!FindFirstResource(*fork, FourCC("snd "))) {
    out.kind = FileKind::MacWithoutSound;
    return noErr;
  }
  out.kind = FileKind::MacSound;
  out.fork = std::move(*fork);
  return noErr;
}

}  // namespace media
