/*
 * Turns a decoded frame into interleaved floats with the channel count the caller asks for.
 * FrameToFloat checks the frame, sizes the output and picks the struct that knows one sample's
 * size and scaling. Convert is compiled once for each such struct, so its loops hold no switch on
 * the format. Whether the frame is planar travels separately as a flag, which together with the
 * two channel counts decides the loop that runs.
 */
#include "sample_convert.h"

#include <cstdint>
#include <cstring>

namespace media {
namespace {

template <typename T>
T Load(const std::uint8_t* p) {
  T value;
  // Copied rather than read through a cast pointer, which would need p to be aligned for T and
  // would break the aliasing rules.
  std::memcpy(&value, p, sizeof value);
  return value;
}

// One sample format: its size and its value as a float at full scale +-1.0.
struct U8 {
  static constexpr std::size_t kSize = 1;
  // Unsigned samples are centred on 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
  static float Get(const std::uint8_t* p) { return (static_cast<float>(*p) - 128.0f) * (1.0f / 128.0f); }
};
struct S16 {
  static constexpr std::size_t kSize = 2;
  // Dividing by 32768 makes -32768 exactly -1.0, while 32767 stays just below 1.0.
  static float Get(const std::uint8_t* p) { return static_cast<float>(Load<std::int16_t>(p)) * (1.0f / 32768.0f); }
};
struct S32 {
  static constexpr std::size_t kSize = 4;
  static float Get(const std::uint8_t* p) {
    // A double holds every 32-bit integer exactly, so the only rounding is the final one to float.
    // That one takes 2147483647 up to 1.0.
    return static_cast<float>(static_cast<double>(Load<std::int32_t>(p)) * (1.0 / 2147483648.0));
  }
};
struct S64 {
  static constexpr std::size_t kSize = 8;
  static float Get(const std::uint8_t* p) {
    return static_cast<float>(static_cast<double>(Load<std::int64_t>(p)) * (1.0 / 9223372036854775808.0));
  }
};
struct Flt {
  static constexpr std::size_t kSize = 4;
  // Neither scaled nor clipped: a sample beyond +-1.0 stays beyond it.
  static float Get(const std::uint8_t* p) { return Load<float>(p); }
};
struct Dbl {
  static constexpr std::size_t kSize = 8;
  static float Get(const std::uint8_t* p) { return static_cast<float>(Load<double>(p)); }
};

template <typename Fmt>
void Convert(const AVFrame& frame, bool planar, std::size_t outCh, float* dst) {
  const auto count = static_cast<std::size_t>(frame.nb_samples);
  const auto inCh = static_cast<std::size_t>(frame.ch_layout.nb_channels);
  // Planar frames keep one plane a channel; packed ones interleave in plane 0.
  auto sample = [&](std::size_t i, std::size_t c) {
    // In a packed frame of 6 S16 channels, sample 2 of channel 1 starts at byte (2 x 6 + 1) x 2 =
    // 26.
    return planar ? Fmt::Get(frame.extended_data[c] + i * Fmt::kSize)
                  : Fmt::Get(frame.extended_data[0] + (i * inCh + c) * Fmt::kSize);
  };
  if (inCh == outCh && !planar) {
    // Already interleaved: one straight run.
    const std::uint8_t* from = frame.extended_data[0];
    for (std::size_t k = 0; k < count * outCh; ++k) dst[k] = Fmt::Get(from + k * Fmt::kSize);
  } else if (inCh == outCh && outCh == 2) {
    // Two planes, the usual case, interleaved in one pass.
    const std::uint8_t* left = frame.extended_data[0];
    const std::uint8_t* right = frame.extended_data[1];
    for (std::size_t i = 0; i < count; ++i) {
      dst[2 * i] = Fmt::Get(left + i * Fmt::kSize);
      dst[2 * i + 1] = Fmt::Get(right + i * Fmt::kSize);
    }
  } else if (inCh == outCh) {
    // Planar frames of one channel, or of three and more, are written a plane at a time, each
    // value landing outCh floats after the last.
    for (std::size_t c = 0; c < outCh; ++c) {
      const std::uint8_t* plane = frame.extended_data[c];
      for (std::size_t i = 0; i < count; ++i) dst[i * outCh + c] = Fmt::Get(plane + i * Fmt::kSize);
    }
  } else if (outCh == 1) {
    // The mean, unlike a plain sum, cannot exceed the loudest channel: 0.5 and -0.25 give 0.125.
    const float scale = 1.0f / static_cast<float>(inCh);
    for (std::size_t i = 0; i < count; ++i) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < inCh; ++c) sum += sample(i, c);
      dst[i] = sum * scale;
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      // A mono frame fills both sides of a stereo target; a frame of 6 channels gives a stereo
      // target its first two, and the rest are dropped. FrameToFloat has ruled out inCh being
      // zero.
      for (std::size_t c = 0; c < outCh; ++c) dst[i * outCh + c] = sample(i, c % inCh);
    }
  }
}

}  // namespace

bool FrameToFloat(const AVFrame& frame, int channels, std::vector<float>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  if (frame.nb_samples <= 0 || frame.ch_layout.nb_channels <= 0 || channels <= 0 || frame.extended_data == nullptr) {
    out.clear();
    // A frame without samples is a success with empty output, unless it has no format at all.
    return format != AV_SAMPLE_FMT_NONE;
  }
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const auto outCh = static_cast<std::size_t>(channels);
  // Every sample is written below: only what the buffer has never held is
  // cleared by the resize, once, as frames of a stream keep their size.
  out.resize(static_cast<std::size_t>(frame.nb_samples) * outCh);
  // The packed form stands for both layouts, so S16 and S16P share a case and differ only in the
  // planar flag.
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: Convert<U8>(frame, planar, outCh, out.data()); return true;
    case AV_SAMPLE_FMT_S16: Convert<S16>(frame, planar, outCh, out.data()); return true;
    case AV_SAMPLE_FMT_S32: Convert<S32>(frame, planar, outCh, out.data()); return true;
    case AV_SAMPLE_FMT_S64: Convert<S64>(frame, planar, outCh, out.data()); return true;
    case AV_SAMPLE_FMT_FLT: Convert<Flt>(frame, planar, outCh, out.data()); return true;
    case AV_SAMPLE_FMT_DBL: Convert<Dbl>(frame, planar, outCh, out.data()); return true;
    default:
      // The resize above has already given out a length, which must not pass for samples.
      out.clear();
      return false;
  }
}

}  // namespace media
