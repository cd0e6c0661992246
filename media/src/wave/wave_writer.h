// Writing a 16-bit mono 11025 Hz WAVE file: the canonical 44-byte RIFF header
// (format tag 1, 1 channel, 11025 Hz, 22050 bytes a second, block align 2,
// 16 bits) and the samples, little-endian, through a 64 KiB buffer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/sound_movie.h"

namespace media {

std::array<std::uint8_t, kWaveHeaderBytes> WaveHeader(std::uint32_t dataBytes);

class WaveWriter {
 public:
  WaveWriter() = default;
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;
  ~WaveWriter();

  // Creates (or empties) path and writes the header for `samples` samples.
  // writErr when the file cannot be created or the data would not fit the
  // header's 32-bit sizes.
  OSErr Create(const std::string& path, std::uint64_t samples);
  // The same into an open, empty file: the writer writes through its own
  // duplicate of fd, from the file's current offset, and closes only that.
  OSErr Adopt(int fd, std::uint64_t samples);
  OSErr Write(std::span<const std::int16_t> samples);
  // Writes out the buffer and closes the file; writErr when any of it failed.
  OSErr Close();
  // The system's reason for the first failure, empty when there was none or
  // the data was too long for the header.
  const std::string& Failure() const { return failure_; }

 private:
  OSErr Put(std::span<const std::uint8_t> bytes);
  OSErr Drain();
  OSErr Start(std::uint64_t samples);
  OSErr Fail(int error);

  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  bool failed_ = false;
  std::string failure_;
};

}  // namespace media
