#include "tick_clock.h"

#include <algorithm>

#include "byteio/reason_text.h"

namespace midi {

TickClock::TickClock(const SmfContent& content, std::int64_t maxLengthUs) : maxLengthUs_(maxLengthUs) {
  if (content.ticksPerQuarter > 0) {
    ticksPerQuarter_ = static_cast<std::uint64_t>(content.ticksPerQuarter);
    limit_ = static_cast<std::uint64_t>(maxLengthUs) * ticksPerQuarter_;
    tempos_ = content.tempos;
    // Tracks were read one after another: a stable sort by tick keeps the
    // file order among changes at the same tick, so the later one wins.
    std::stable_sort(tempos_.begin(), tempos_.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  } else if (content.smpteFramesPerSecond == 29) {
    // 29 frames a second stands for 30000/1001 (drop-frame).
    ticksPerSecondNum_ = 30000LL * content.ticksPerFrame;
    ticksPerSecondDen_ = 1001;
  } else {
    ticksPerSecondNum_ = std::int64_t{content.smpteFramesPerSecond} * content.ticksPerFrame;
  }
}

bool TickClock::Advance(std::int64_t untilTick) {
  const auto ticks = static_cast<std::uint64_t>(untilTick - tick_);
  if (ticks > (limit_ - sum_) / tempo_) return false;
  sum_ += ticks * tempo_;
  tick_ = untilTick;
  return true;
}

std::optional<std::int64_t> TickClock::At(std::int64_t tick, std::int64_t unitsPerSecond) {
  if (ticksPerSecondNum_ > 0) {
    // Whole units of den seconds apart from the rest, so that no product
    // overflows once the whole units are known to be few enough.
    const std::int64_t num = ticksPerSecondNum_;
    const std::int64_t den = ticksPerSecondDen_;
    const std::int64_t whole = tick / num;
    const std::int64_t rest = tick % num;
    if (whole > maxLengthUs_ / 1'000'000 / den + 1) return std::nullopt;
    const std::int64_t us = whole * 1'000'000 * den + (rest * 1'000'000 * den + num / 2) / num;
    if (us > maxLengthUs_) return std::nullopt;
    return whole * unitsPerSecond * den + (rest * unitsPerSecond * den + num / 2) / num;
  }
  while (next_ < tempos_.size() && tempos_[next_].tick <= tick) {
    if (!Advance(tempos_[next_].tick)) return std::nullopt;
    tempo_ = tempos_[next_++].usPerQuarter;
  }
  if (!Advance(tick)) return std::nullopt;
  const std::uint64_t perUnit = ticksPerQuarter_ * static_cast<std::uint64_t>(1'000'000 / unitsPerSecond);
  return static_cast<std::int64_t>((sum_ + perUnit / 2) / perUnit);
}

std::unexpected<std::string> TooLong(std::int64_t maxLengthUs) {
  return std::unexpected(byteio::FormatText("the music would last more than %.0f hours",
                                            static_cast<double>(maxLengthUs) / 3.6e9));
}

}  // namespace midi
