/*
 * Turns blocks of float samples pulled from a sound source into 16-bit buffers of whatever size
 * the caller passes. FillBuffer asks the source callback for a block, Convert drains it, and the
 * unread rest waits in pending_ for the next call. pending_ is only a view, so the callback's
 * storage must stay unchanged until the block is drained.
 */
#include "sound_converter.h"

#include <algorithm>

namespace media {

bool FillBufferDataProc(SourceBlock& outData, FillBufferRecord& record) {
  outData = {};
  if (!record.moreSource || record.source == nullptr) return false;
  const auto channels = static_cast<std::size_t>(record.source->Channels());
  // The one buffer is reused, which overwrites the block handed out before; FillBuffer asks again
  // only once that block is drained.
  record.block.resize(record.maxSourceFrames * channels);
  const std::expected<std::size_t, OSErr> got = record.source->Read(record.block);
  // A failed read ends the source just like its end does; what was queued
  // still plays.
  if (!got || *got == 0) {
    record.moreSource = false;
    return false;
  }
  outData = SourceBlock(record.block.data(), *got * channels);
  return true;
}

OSErr SoundConverter::BeginConversion() {
  // FillBuffer and EndConversion divide by the channel count, so they rely on this check having
  // passed.
  if (channels_ <= 0) return paramErr;
  pending_ = {};
  pendingPos_ = 0;
  sourceDone_ = false;
  return noErr;
}

std::size_t SoundConverter::Convert(std::span<std::int16_t> out) {
  const std::size_t n = std::min(out.size(), pending_.size() - pendingPos_);
  for (std::size_t i = 0; i < n; ++i) out[i] = ToPcm16(pending_[pendingPos_ + i]);
  pendingPos_ += n;
  return n;
}

OSErr SoundConverter::FillBuffer(const SourceCallback& source, std::span<std::int16_t> out,
                                 std::size_t& actualOutputBytes, std::int32_t& outputFrames,
                                 std::uint32_t& outputFlags) {
  const auto channels = static_cast<std::size_t>(channels_);
  // Rounded down to whole frames: 1001 stereo samples of room give a capacity of 1000.
  const std::size_t capacity = out.size() / channels * channels;
  std::size_t written = 0;
  // Fill to capacity, then look one block ahead so that the flag tells
  // whether anything remains.
  for (;;) {
    if (pendingPos_ == pending_.size() && !sourceDone_) {
      SourceBlock next;
      if (source(next) && !next.empty()) {
        pending_ = next;
        pendingPos_ = 0;
      } else {
        pending_ = {};
        pendingPos_ = 0;
        sourceDone_ = true;
      }
      continue;
    }
    if (written == capacity || pendingPos_ == pending_.size()) break;
    written += Convert(out.subspan(written, capacity - written));
  }
  actualOutputBytes = written * sizeof(std::int16_t);
  outputFrames = static_cast<std::int32_t>(written / channels);
  // With a 1500-sample block and room for 1000, the first call leaves 500 and sets the flag; the
  // second writes those and, if the source has ended, clears it.
  outputFlags = pendingPos_ < pending_.size() ? kSoundConverterHasLeftOverData : 0;
  return noErr;
}

OSErr SoundConverter::EndConversion(std::span<std::int16_t> out, std::int32_t& outputFrames,
                                    std::size_t& outputBytes) {
  const auto channels = static_cast<std::size_t>(channels_);
  const std::size_t written = Convert(out.first(out.size() / channels * channels));
  outputFrames = static_cast<std::int32_t>(written / channels);
  outputBytes = written * sizeof(std::int16_t);
  // What did not fit in out is dropped here.
  pending_ = {};
  pendingPos_ = 0;
  sourceDone_ = true;
  return noErr;
}

}  // namespace media
