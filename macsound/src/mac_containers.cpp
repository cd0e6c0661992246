// Finding the resource fork of a file by its content: AppleSingle and
// AppleDouble, BinHex 4.0, MacBinary I/II/III and bare resource forks.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "macsound/mac_containers.h"

#include "byteio/byte_reader.h"
#include "filesafe/regular_file.h"
#include "macsound/mac_resource_fork.h"

namespace macsound {
namespace {

using byteio::ByteOrder;
using byteio::ByteReader;
using byteio::Fits;

using Bytes = std::vector<std::uint8_t>;
using ForkResult = std::expected<Bytes, std::string>;

// A fork taken out of a container must be a resource fork in its own right.
ForkResult Checked(Bytes fork, std::string_view container) {
  if (auto ok = CheckResourceFork(fork); !ok)
    return std::unexpected(std::string(container) + " file: " + ok.error());
  return fork;
}

// CRC-16/XMODEM (polynomial 0x1021, initial value 0), as BinHex uses.
constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    auto crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    table[i] = crc;
  }
  return table;
}();

class Crc16 {
 public:
  void Add(std::uint8_t byte) {
    crc_ = static_cast<std::uint16_t>((crc_ << 8) ^ kCrcTable[((crc_ >> 8) ^ byte) & 0xFF]);
  }
  std::uint16_t Value() const { return crc_; }

 private:
  std::uint16_t crc_ = 0;
};

// ---- AppleSingle / AppleDouble ---------------------------------------------

constexpr std::uint32_t kResourceForkEntry = 2;
constexpr std::size_t kAppleHeaderBytes = 26;
constexpr std::size_t kAppleEntryBytes = 12;

// The byte order of an AppleSingle/AppleDouble header, if the file is one. An
// old command-line tool wrote these headers little-endian; they are read too.
std::optional<ByteOrder> AppleOrder(std::span<const std::uint8_t> file, std::uint32_t& magic) {
  for (ByteOrder order : {ByteOrder::Big, ByteOrder::Little}) {
    ByteReader in(file, order);
    magic = in.Read32();
    if (in.Ok() && (magic == kAppleSingleMagic || magic == kAppleDoubleMagic)) return order;
  }
  return std::nullopt;
}

ForkResult FromAppleSingle(std::span<const std::uint8_t> file, ByteOrder order, std::uint32_t magic) {
  std::string_view kind = magic == kAppleDoubleMagic ? "AppleDouble" : "AppleSingle";
  auto fail = [&](std::string_view why) {
    return std::unexpected(std::string(kind) + " file: " + std::string(why));
  };
  ByteReader in(file, order);
  in.Seek(24);  // magic, version (1 or 2: the entries are alike) and 16 filler bytes
  std::size_t count = in.Read16();
  if (!in.Ok()) return fail("too short for its header");
  if (count > (file.size() - kAppleHeaderBytes) / kAppleEntryBytes)
    return fail("claims more entries than the file has room for");
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t id = in.Read32();
    std::uint32_t offset = in.Read32();
    std::uint32_t length = in.Read32();
    if (id != kResourceForkEntry) continue;
    if (length == 0) return fail("no resource fork (its resource fork entry is empty)");
    if (!Fits(offset, length, file.size()))
      return fail("its resource fork entry runs past the end of the file");
    auto fork = file.subspan(offset, length);
    return Checked(Bytes(fork.begin(), fork.end()), kind);
  }
  return fail("no resource fork (no resource fork entry)");
}

// ---- BinHex 4.0 ------------------------------------------------------------

constexpr std::string_view kBinHexMarker = "(This file must be converted with BinHex 4.0)";
constexpr std::string_view kBinHexAlphabet =
    "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr std::uint8_t kRunMarker = 0x90;

// Where the BinHex marker starts, when the file is text up to it (mail headers
// and notes may come first); a binary file stops the search at its first
// non-text byte, so ordinary audio is never scanned through.
std::optional<std::size_t> FindBinHexMarker(std::span<const std::uint8_t> file) {
  // The marker is text itself, so it lies wholly before the first non-text byte.
  auto textEnd = std::find_if_not(file.begin(), file.end(), byteio::IsText);
  auto found = std::search(file.begin(), textEnd,
                           std::boyer_moore_horspool_searcher(kBinHexMarker.begin(), kBinHexMarker.end()));
  if (found == textEnd) return std::nullopt;
  return static_cast<std::size_t>(found - file.begin());
}

// The decoded byte stream of a BinHex text: 6-bit characters to bytes, then
// the run-length coding undone, one byte at a time so that nothing is
// expanded beyond what the reader asks for.
class BinHexStream {
 public:
  BinHexStream(std::span<const std::uint8_t> text, std::size_t start) : text_(text), pos_(start) {
    values_.fill(-1);
    for (std::size_t i = 0; i < kBinHexAlphabet.size(); ++i)
      values_[static_cast<std::uint8_t>(kBinHexAlphabet[i])] = static_cast<std::int8_t>(i);
  }

  // The next decoded byte; false at the end of the data or on a fault (then
  // error() says which).
  bool Next(std::uint8_t& out) {
    if (repeat_ > 0) {
      --repeat_;
      out = previous_;
      return true;
    }
    // Each pass consumes input, so the loop ends with the text.
    while (true) {
      std::uint8_t byte = 0;
      if (!NextRaw(byte)) return false;
      if (byte != kRunMarker) {
        out = previous_ = byte;
        havePrevious_ = true;
        return true;
      }
      std::uint8_t count = 0;
      if (!NextRaw(count)) return Fail("the BinHex data ends inside a run");
      if (count == 0) {  // a literal 0x90
        out = previous_ = kRunMarker;
        havePrevious_ = true;
        return true;
      }
      if (!havePrevious_) return Fail("the BinHex data starts with a run of nothing");
      // The previous byte appears count times in all, once already.
      if (count >= 2) {
        repeat_ = count - 2;
        out = previous_;
        return true;
      }
    }
  }

  const std::string& error() const { return error_; }

 private:
  bool NextRaw(std::uint8_t& out) {
    while (bits_ < 8) {
      if (pos_ >= text_.size() || text_[pos_] == ':') return false;  // end of the data
      std::uint8_t c = text_[pos_++];
      if (c == '\r' || c == '\n' || c == '\t' || c == ' ') continue;
      std::int8_t value = values_[c];
      if (value < 0) return Fail("the BinHex text holds a character outside its alphabet");
      accumulator_ = ((accumulator_ << 6) | static_cast<std::uint32_t>(value)) & 0xFFFFF;
      bits_ += 6;
    }
    bits_ -= 8;
    out = static_cast<std::uint8_t>(accumulator_ >> bits_);
    return true;
  }

  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  std::span<const std::uint8_t> text_;
  std::size_t pos_;
  std::array<std::int8_t, 256> values_{};
  std::uint32_t accumulator_ = 0;
  int bits_ = 0;
  std::uint8_t previous_ = 0;
  bool havePrevious_ = false;
  int repeat_ = 0;
  std::string error_;
};

ForkResult FromBinHex(std::span<const std::uint8_t> file, std::size_t markerAt) {
  auto fail = [](std::string_view why) { return std::unexpected("BinHex file: " + std::string(why)); };
  auto colon =
      std::find(file.begin() + static_cast<std::ptrdiff_t>(markerAt + kBinHexMarker.size()), file.end(), ':');
  if (colon == file.end()) return fail("no data after its marker line");
  BinHexStream stream(file, static_cast<std::size_t>(colon - file.begin()) + 1);

  bool truncated = false;
  auto take = [&](std::size_t count, Crc16* crc, Bytes* keep) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t byte = 0;
      if (!stream.Next(byte)) {
        truncated = true;
        return;
      }
      if (crc) crc->Add(byte);
      if (keep) keep->push_back(byte);
    }
  };
  auto read32 = [&](Crc16& crc) {
    Bytes b;
    take(4, &crc, &b);
    return b.size() == 4
               ? (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3]
               : 0u;
  };
  auto checkCrc = [&](const Crc16& crc) {
    Bytes b;
    take(2, nullptr, &b);
    return b.size() == 2 && static_cast<std::uint16_t>((b[0] << 8) | b[1]) == crc.Value();
  };
  auto damaged = [&](std::string_view part) {
    if (!stream.error().empty()) return fail(stream.error());
    if (truncated) return fail("the data ends before its " + std::string(part));
    return fail("the CRC of its " + std::string(part) + " does not match");
  };

  // Header: name, version byte, type, creator, Finder flags, fork lengths.
  Crc16 headerCrc;
  Bytes nameLength;
  take(1, &headerCrc, &nameLength);
  if (nameLength.empty()) return damaged("header");
  take(std::size_t{nameLength[0]} + 1 + 4 + 4 + 2, &headerCrc, nullptr);
  std::uint32_t dataLength = read32(headerCrc);
  std::uint32_t forkLength = read32(headerCrc);
  if (truncated || !checkCrc(headerCrc)) return damaged("header");
  if (forkLength == 0) return fail("no resource fork (its length is 0)");
  // A BinHex resource fork is the only one whose size is not bounded by the
  // file's (its run-length coding expands).
  if (forkLength > filesafe::kMaxWholeFileBytes) return fail("its resource fork is larger than 64 MiB");

  Crc16 dataCrc;
  take(dataLength, &dataCrc, nullptr);
  if (truncated || !checkCrc(dataCrc)) return damaged("data fork");

  Crc16 forkCrc;
  Bytes fork;
  // Reserve no more than the text could hold before expansion.
  fork.reserve(std::min<std::size_t>(forkLength, file.size()));
  take(forkLength, &forkCrc, &fork);
  if (truncated || !checkCrc(forkCrc)) return damaged("resource fork");
  return Checked(std::move(fork), "BinHex");
}

// ---- MacBinary -------------------------------------------------------------

constexpr std::size_t kMacBinaryHeaderBytes = 128;

std::uint64_t PadTo128(std::uint64_t n) { return (n + 127) / 128 * 128; }

// The header's fixed zero bytes and name length, which tell MacBinary apart
// from most binary files; its CRC (MacBinary II and later) is often unset,
// so the fork lengths decide.
bool LooksLikeMacBinary(std::span<const std::uint8_t> file) {
  return file.size() >= kMacBinaryHeaderBytes && file[0] == 0 && file[74] == 0 && file[82] == 0 &&
         file[1] >= 1 && file[1] <= 63;
}

// Of a bare resource fork's header (data offset, map offset, data length,
// map length) and of its smallest map (28 bytes of header, 2 of type count).
constexpr std::size_t kForkHeaderBytes = 16;
constexpr std::uint64_t kSmallestMapBytes = 30;

ForkResult FromMacBinary(std::span<const std::uint8_t> file) {
  auto fail = [](std::string_view why) { return std::unexpected("MacBinary file: " + std::string(why)); };
  ByteReader in(file);
  in.Seek(83);
  std::uint32_t dataLength = in.Read32();
  std::uint32_t forkLength = in.Read32();
  in.Seek(120);
  std::uint16_t secondaryHeader = in.Read16();
  std::uint8_t writerVersion = in.Read8();
  // MacBinary II and later may put a secondary header between the header and
  // the data fork.
  std::uint64_t dataStart = kMacBinaryHeaderBytes;
  if (writerVersion >= 129) dataStart += PadTo128(secondaryHeader);
  std::uint64_t forkStart = dataStart + PadTo128(dataLength);
  if (!Fits(forkStart, forkLength, file.size())) return fail("its fork lengths run past the end of the file");
  if (forkLength == 0) return fail("no resource fork (its length is 0)");
  auto fork = file.subspan(static_cast<std::size_t>(forkStart), forkLength);
  return Checked(Bytes(fork.begin(), fork.end()), "MacBinary");
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> ExtractResourceFork(
    std::span<const std::uint8_t> file) {
  std::uint32_t magic = 0;
  if (auto order = AppleOrder(file, magic)) return FromAppleSingle(file, *order, magic);
  if (auto markerAt = FindBinHexMarker(file)) return FromBinHex(file, *markerAt);

  // A bare fork whose data starts at 64 KiB or more has MacBinary's zero
  // bytes too: a MacBinary reading that fails is only a candidate's failure.
  std::optional<std::string> macBinaryError;
  if (LooksLikeMacBinary(file)) {
    auto fork = FromMacBinary(file);
    if (fork) return fork;
    macBinaryError = fork.error();
  }
  if (CheckResourceFork(file)) return Bytes(file.begin(), file.end());
  if (macBinaryError) return std::unexpected(*macBinaryError);
  return std::unexpected(
      "not a classic Mac resource file (no resource fork found, bare or in AppleDouble, AppleSingle, "
      "MacBinary or BinHex)");
}

bool LooksLikeMacSoundFile(std::span<const std::uint8_t> file) {
  auto fork = ExtractResourceFork(file);
  return fork && FindFirstResource(*fork, byteio::FourCC("snd ")).has_value();
}

bool CouldBeResourceFile(std::span<const std::uint8_t> prefix, std::uint64_t fileSize) {
  if (fileSize > filesafe::kMaxWholeFileBytes || prefix.size() < kForkHeaderBytes) return false;
  ByteReader big(prefix);
  const std::uint32_t first = big.Read32();
  ByteReader little(prefix, ByteOrder::Little);
  const std::uint32_t firstLittle = little.Read32();
  // AppleSingle and AppleDouble, also with the little-endian header that an
  // old tool wrote.
  for (std::uint32_t magic : {first, firstLittle}) {
    if (magic == kAppleSingleMagic || magic == kAppleDoubleMagic) return true;
  }
  if (LooksLikeMacBinary(prefix)) return true;
  // BinHex is text, perhaps after mail headers or notes.
  if (std::all_of(prefix.begin(), prefix.end(), byteio::IsText)) return true;
  // A bare fork: its data and map lie inside the file.
  const std::uint64_t dataOffset = first;
  const std::uint64_t mapOffset = big.Read32();
  const std::uint64_t dataLength = big.Read32();
  const std::uint64_t mapLength = big.Read32();
  return dataOffset >= kForkHeaderBytes && dataLength <= fileSize && dataOffset <= fileSize - dataLength &&
         mapLength >= kSmallestMapBytes && mapLength <= fileSize && mapOffset <= fileSize - mapLength;
}

}  // namespace macsound
