#include "rate_parts.h"

namespace media {

bool RateParts::Acceptable(std::int32_t partRate, std::int32_t rate) {
  return partRate > 0 && rate > 0 && std::int64_t{partRate} * kMaxRateRatio >= rate &&
         std::int64_t{rate} * kMaxRateRatio >= partRate;
}

std::int64_t RateParts::PartFrames(std::int64_t n, std::int32_t partRate, std::int32_t rate) {
  if (n <= 0 || partRate <= 0 || rate <= 0) return 0;
  if (partRate == rate) return n;
  return (n * rate + partRate - 1) / partRate;
}

float RateParts::At(std::int64_t i, const float* in, std::int64_t c) const {
  // Frame i of the part: the held last frame of what came before in, or
  // one of in's. Frames past the end hold the last one.
  const std::int64_t first = partIn_;
  if (i < first) return last_[static_cast<std::size_t>(c)];
  return in[(i - first) * channels_ + c];
}

void RateParts::Add(const float* in, std::int64_t n, std::int32_t inRate, std::vector<float>& out) {
  if (n <= 0 || inRate <= 0) return;
  if (inRate != partRate_) {
    Finish(out);
    partRate_ = inRate;
  }
  if (inRate == rate_) {
    out.insert(out.end(), in, in + n * channels_);
    partIn_ += n;
    partOut_ += n;
    return;
  }
  const std::int64_t total = partIn_ + n;
  for (;;) {
    // Output frame k lies at input position k x inRate / rate.
    const std::int64_t at = partOut_ * inRate;
    const std::int64_t i = at / rate_;
    const std::int64_t rest = at % rate_;
    if (i >= total || (rest != 0 && i + 1 >= total)) break;
    const float t = static_cast<float>(rest) / static_cast<float>(rate_);
    for (std::int64_t c = 0; c < channels_; ++c) {
      const float a = At(i, in, c);
      out.push_back(rest == 0 ? a : a + (At(i + 1, in, c) - a) * t);
    }
    ++partOut_;
  }
  last_.assign(in + (n - 1) * channels_, in + n * channels_);
  partIn_ = total;
}

void RateParts::Finish(std::vector<float>& out) {
  if (partRate_ != rate_ && !last_.empty()) {
    // The frames after the last one that two input frames enclose hold it.
    const std::int64_t whole = PartFrames(partIn_, partRate_, rate_);
    for (; partOut_ < whole; ++partOut_) out.insert(out.end(), last_.begin(), last_.end());
  }
  partRate_ = rate_;
  partIn_ = 0;
  partOut_ = 0;
  last_.clear();
}

void RateParts::Reset() {
  partRate_ = rate_;
  partIn_ = 0;
  partOut_ = 0;
  last_.clear();
}

}  // namespace media
