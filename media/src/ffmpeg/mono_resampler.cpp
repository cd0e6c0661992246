#include "mono_resampler.h"

#include "av_owners.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace media {
namespace {

av::SwrContextPtr Make(std::int32_t inRate, std::int32_t outRate, MonoResampler::Engine engine) {
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, outRate, &mono, AV_SAMPLE_FMT_FLT, inRate, 0, nullptr) < 0)
    return nullptr;
  av::SwrContextPtr swr(raw);
  if (engine == MonoResampler::Engine::soxr) {
    if (av_opt_set(swr.get(), "resampler", "soxr", 0) < 0) return nullptr;
  } else {
    // The default filter (32 taps, cutoff 0.8) dulls the top of the band and
    // lets much through above it; 64 taps with the cutoff near the band edge
    // keep 4.5 kHz flat and hold tones above 5.5 kHz down at 11025 Hz.
    av_opt_set_int(swr.get(), "filter_size", 64, 0);
    av_opt_set_double(swr.get(), "cutoff", 0.97, 0);
    av_opt_set_int(swr.get(), "phase_shift", 12, 0);
  }
  if (swr_init(swr.get()) < 0) return nullptr;
  return swr;
}

}  // namespace

struct MonoResampler::Swr {
  av::SwrContextPtr context;
};

MonoResampler::MonoResampler() : swr_(std::make_unique<Swr>()) {}
MonoResampler::~MonoResampler() = default;

OSErr MonoResampler::Open(std::int32_t inRate, std::int32_t outRate, bool preferSoxr) {
  swr_->context.reset();
  if (inRate <= 0 || outRate <= 0) return paramErr;
  if (preferSoxr) {
    swr_->context = Make(inRate, outRate, Engine::soxr);
    engine_ = Engine::soxr;
  }
  if (!swr_->context) {
    swr_->context = Make(inRate, outRate, Engine::swr);
    engine_ = Engine::swr;
  }
  return swr_->context ? noErr : paramErr;
}

OSErr MonoResampler::Process(std::span<const float> in, std::vector<float>& out) {
  if (!swr_->context) return paramErr;
  const auto inCount = static_cast<int>(in.size());
  // Room for everything the call can give: swr_get_out_samples' contract.
  const int room = swr_get_out_samples(swr_->context.get(), inCount);
  if (room < 0) return paramErr;
  const std::size_t used = out.size();
  out.resize(used + static_cast<std::size_t>(room) + 1);
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + used);
  const auto* src = reinterpret_cast<const std::uint8_t*>(in.data());
  const int made = swr_convert(swr_->context.get(), &dst, room + 1, in.empty() ? nullptr : &src, inCount);
  if (made < 0) {
    out.resize(used);
    return memFullErr;
  }
  out.resize(used + static_cast<std::size_t>(made));
  return noErr;
}

}  // namespace media
