// Reads and writes that go on through short counts and interrupted calls,
// so that callers see only "all of it", "the file ended" or an error.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace filesafe {

// How many buffers one readv or writev takes (IOV_MAX on Linux).
inline constexpr std::size_t kMaxIoParts = 1024;

// Fills out from the descriptor's position, ending early only at the end of
// the file: the count read, or errno.
std::expected<std::size_t, int> ReadFully(int fd, std::span<std::uint8_t> out);

// Fills parts, one after the other, from the bytes at offset on (preadv, up
// to kMaxIoParts at a time). errno on failure; 0 when the file ends first;
// EOVERFLOW when the bytes lie beyond any file offset. parts is used up.
std::expected<void, int> ReadFullyAt(int fd, std::uint64_t offset, std::span<iovec> parts);

// Writes parts, one after the other, at the descriptor's position (writev, up
// to kMaxIoParts at a time). errno on failure; 0 when the system writes
// nothing. parts is used up.
std::expected<void, int> WriteFully(int fd, std::span<iovec> parts);

}  // namespace filesafe
