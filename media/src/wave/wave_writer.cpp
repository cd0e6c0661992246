/*
 * Streams 16-bit samples into a WAVE file whose sizes are fixed before the first sample arrives.
 * Create or Adopt obtains a descriptor and queues the header, Write turns samples into bytes, and
 * both paths go through Put into one buffer that Drain empties to the file. The first error sticks
 * and stops further writes. Close has to be called to get the last buffered bytes out and to learn
 * whether that worked.
 */
#include "wave_writer.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include "filesafe/resumed_io.h"

namespace media {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

void PutLe(std::uint8_t* at, std::uint32_t value, int bytes) {
  // Lowest byte first: 11025 (0x2B11) in two bytes becomes 11 2B.
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::array<std::uint8_t, kWaveHeaderBytes> WaveHeader(std::uint32_t dataBytes) {
  std::array<std::uint8_t, kWaveHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  PutLe(&h[4], 36u + dataBytes, 4);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutLe(&h[16], 16, 4);                  // size of the format chunk
  PutLe(&h[20], 1, 2);                   // integer PCM
  PutLe(&h[22], 1, 2);                   // channels
  PutLe(&h[24], kWaveRate, 4);           // frames a second
  PutLe(&h[28], kWaveRate * 2u, 4);      // bytes a second
  PutLe(&h[32], 2, 2);                   // bytes a frame
  PutLe(&h[34], 16, 2);                  // bits a sample
  std::memcpy(&h[36], "data", 4);
  PutLe(&h[40], dataBytes, 4);
  return h;
}

WaveWritten WaveWriter::Create(const std::string& path, std::uint64_t samples) {
  // The RIFF size is 36 above the data size and must fit 32 bits too, so the limit is (4294967295
  // - 36) / 2 = 2147483629 samples.
  if (samples > (std::numeric_limits<std::uint32_t>::max() - 36u) / 2u) return Failed();
  fd_ = filesafe::OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!fd_.Valid()) return Fail(errno);
  return Start(samples);
}

WaveWritten WaveWriter::Adopt(int fd, std::uint64_t samples) {
  if (samples > (std::numeric_limits<std::uint32_t>::max() - 36u) / 2u) return Failed();
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return Fail(errno);
  fd_ = filesafe::UniqueFd(own);
  return Start(samples);
}

WaveWritten WaveWriter::Fail(int error) {
  failed_ = true;
  if (failure_.empty()) failure_ = std::strerror(error);
  return Failed();
}

WaveWritten WaveWriter::Start(std::uint64_t samples) {
  buffer_.reserve(kBufferBytes);
  // The header is not rewritten later, so samples must be the count that Write will deliver in
  // total.
  const auto header = WaveHeader(static_cast<std::uint32_t>(samples * 2u));
  return Put(header);
}

WaveWritten WaveWriter::Write(std::span<const std::int16_t> samples) {
  std::array<std::uint8_t, 512> bytes{};
  while (!samples.empty()) {
    const std::size_t n = std::min(samples.size(), bytes.size() / 2);
    for (std::size_t i = 0; i < n; ++i) PutLe(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]), 2);
    if (auto put = Put(std::span(bytes.data(), 2 * n)); !put) return put;
    samples = samples.subspan(n);
  }
  return {};
}

WaveWritten WaveWriter::Put(std::span<const std::uint8_t> bytes) {
  if (failed_ || !fd_.Valid()) return Failed();
  // Drains before the buffer would pass 64 KiB: the header and 127 full pieces make 44 + 127 * 512
  // = 65068 bytes, and another 512 would make 65580.
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    if (auto drained = Drain(); !drained) return drained;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

WaveWritten WaveWriter::Drain() {
  iovec part{buffer_.data(), buffer_.size()};
  // A write that takes nothing has run out of room.
  if (auto written = filesafe::WriteFully(fd_.Get(), {&part, 1}); !written) {
    return Fail(written.error() == 0 ? ENOSPC : written.error());
  }
  buffer_.clear();
  return {};
}

WaveWritten WaveWriter::Close() {
  if (!fd_.Valid()) return Failed();
  // After a failure the buffered bytes are not written, but the descriptor is closed all the same.
  WaveWritten drained = failed_ ? Failed() : Drain();
  if (!fd_.Close() && drained) return Fail(errno);
  return drained;
}

}  // namespace media
