// Writing a 16-bit mono 11025 Hz WAVE file: the canonical 44-byte RIFF header
// (format tag 1, 1 channel, 11025 Hz, 22050 bytes a second, block align 2,
// 16 bits) and the samples, little-endian, through a 64 KiB buffer.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "filesafe/unique_fd.h"
#include "media/wave_export.h"

namespace media {

std::array<std::uint8_t, kWaveHeaderBytes> WaveHeader(std::uint32_t dataBytes);

// What a step of the writer hands back. A failure, which the export reports
// as writErr, carries the system's reason for the writer's first failure;
// the reason is empty when the data was too long for the header or nothing
// had failed before (a writer that was never opened).
using WaveWritten = std::expected<void, std::string>;

class WaveWriter {
 public:
  WaveWriter() = default;
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;

  // Creates (or empties) path and writes the header for `samples` samples:
  // a scratch file (see ConvertMovieToFile); a user's file is never named here.
  // Fails when the file cannot be created or the data would not fit the
  // header's 32-bit sizes.
  WaveWritten Create(const std::string& path, std::uint64_t samples);
  // The same into an open, empty file: the writer writes through its own
  // duplicate of fd, from the file's current offset, and closes only that.
  WaveWritten Adopt(int fd, std::uint64_t samples);
  WaveWritten Write(std::span<const std::int16_t> samples);
  // Writes out the buffer and closes the file; fails when any of it failed.
  WaveWritten Close();

 private:
  WaveWritten Put(std::span<const std::uint8_t> bytes);
  WaveWritten Drain();
  WaveWritten Start(std::uint64_t samples);
  WaveWritten Fail(int error);
  // A step that fails without a new reason of its own: the first one stands.
  std::unexpected<std::string> Failed() const { return std::unexpected(failure_); }

  filesafe::UniqueFd fd_;
  std::vector<std::uint8_t> buffer_;
  bool failed_ = false;
  std::string failure_;
};

}  // namespace media
