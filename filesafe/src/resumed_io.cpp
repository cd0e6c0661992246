/*
 * Carries reads and writes on through short transfers and EINTR until the buffers are done, an
 * error comes or no more bytes move. The vectored calls share Advance, which edits the caller's
 * iovec entries in place, so these may no longer describe the whole buffers afterwards. An error
 * of 0 from them means that a call moved nothing; other values are errno.
 */
#include "filesafe/resumed_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace filesafe {
namespace {

// Steps over the first `done` bytes of parts[first...]: whole parts, then a
// piece of the next, where a short read or write stopped.
void Advance(std::span<iovec> parts, std::size_t& first, std::size_t done) {
  // With parts of 4 and 6 bytes and 7 done, the first is passed, 3 remain, and the second keeps
  // its last 3 bytes.
  while (first < parts.size() && done >= parts[first].iov_len) {
    done -= parts[first].iov_len;
    ++first;
  }
  if (done > 0) {
    parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + done;
    parts[first].iov_len -= done;
  }
}

int CountFrom(std::span<iovec> parts, std::size_t first) {
  return static_cast<int>(std::min(parts.size() - first, kMaxIoParts));
}

}  // namespace

std::expected<std::size_t, int> ReadFully(int fd, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    // The end of the file is no error here; the count returned is then below out.size().
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::expected<void, int> ReadFullyAt(int fd, std::uint64_t offset, std::span<iovec> parts) {
  std::size_t first = 0;
  while (first < parts.size()) {
    // Empty parts are passed over, since a call with only those would return 0 and look like the
    // end of the file.
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::unexpected(EOVERFLOW);
    const ssize_t n = ::preadv(fd, parts.data() + first, CountFrom(parts, first), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return std::unexpected(0);
    offset += static_cast<std::uint64_t>(n);
    Advance(parts, first, static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, int> WriteFully(int fd, std::span<iovec> parts) {
  std::size_t first = 0;
  while (first < parts.size()) {
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    const ssize_t n = ::writev(fd, parts.data() + first, CountFrom(parts, first));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return std::unexpected(0);
    Advance(parts, first, static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace filesafe
