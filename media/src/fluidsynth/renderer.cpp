#include "renderer.h"

#include <algorithm>
#include <mutex>

#include "byteio/reason_text.h"
#include "soundfont.h"

namespace media {
namespace {

// FluidSynth's default gain of 0.2 leaves a single piano note near -30 dBFS.
// At 0.5 the densest of the real files tried peaks at 1.33 (0.002 % of its
// samples clipped) and the others stay below 0.93.
constexpr double kSynthGain = 0.5;

// FluidSynth logs to stderr by default. Its errors are kept instead, the
// first since the last clear() per thread, to say why a soundfont did not
// load (the later ones only repeat that it failed); its warnings (a missing
// instrument, say) are dropped.
thread_local std::string firstFluidError;

void KeepFluidError(int, const char* message, void*) {
  if (firstFluidError.empty() && message != nullptr) firstFluidError = message;
}

void RouteFluidLog(const fluid::FluidApi& api) {
  static std::once_flag once;
  std::call_once(once, [&api] {
    api.fluid_set_log_function(FLUID_PANIC, KeepFluidError, nullptr);
    api.fluid_set_log_function(FLUID_ERR, KeepFluidError, nullptr);
    api.fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    api.fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    api.fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  });
}

}  // namespace

std::expected<std::unique_ptr<Renderer>, RenderFailure> Renderer::Create(std::span<const std::uint8_t> smf,
                                                                         const std::string& soundfont) {
  using byteio::FormatText;
  const auto loaded = fluid::Fluid();
  if (!loaded) return std::unexpected(RenderFailure{invalidMedia, "FluidSynth cannot be loaded: " + loaded.error()});
  const fluid::FluidApi* api = *loaded;
  RouteFluidLog(*api);
  if (!LooksLikeSoundfont(soundfont))
    return std::unexpected(
        RenderFailure{invalidMedia, FormatText("%s is not a soundfont (SoundFont 2 or DLS)", soundfont.c_str())});
  auto r = std::make_unique<Renderer>();
  r->api_ = api;
  r->settings_.reset(api->new_fluid_settings());
  if (!r->settings_) return std::unexpected(RenderFailure{memFullErr, "FluidSynth's settings cannot be made"});
  fluid_settings_t* s = r->settings_.get();
  // Time follows the rendered frames, not the clock; the synthesizer is not
  // reset when the player ends, so the last notes ring out; the soundfont's
  // samples are not locked in memory (that fails under small limits).
  if (api->fluid_settings_setnum(s, "synth.sample-rate", kMidiRate) != FLUID_OK ||
      api->fluid_settings_setnum(s, "synth.gain", kSynthGain) != FLUID_OK ||
      api->fluid_settings_setstr(s, "player.timing-source", "sample") != FLUID_OK ||
      api->fluid_settings_setint(s, "player.reset-synth", 0) != FLUID_OK ||
      api->fluid_settings_setint(s, "synth.lock-memory", 0) != FLUID_OK)
    return std::unexpected(RenderFailure{invalidMedia, "FluidSynth does not take the settings for rendering"});
  r->synth_.reset(api->new_fluid_synth(s));
  if (!r->synth_) return std::unexpected(RenderFailure{memFullErr, "FluidSynth's synthesizer cannot be made"});
  firstFluidError.clear();
  if (api->fluid_synth_sfload(r->synth_.get(), soundfont.c_str(), 1) == FLUID_FAILED)
    return std::unexpected(RenderFailure{
        invalidMedia, FormatText("the soundfont %s cannot be loaded%s%s", soundfont.c_str(),
                                 firstFluidError.empty() ? "" : ": ", firstFluidError.c_str())});
  r->player_.reset(api->new_fluid_player(r->synth_.get()));
  if (!r->player_) return std::unexpected(RenderFailure{memFullErr, "FluidSynth's player cannot be made"});
  if (api->fluid_player_add_mem(r->player_.get(), smf.data(), smf.size()) != FLUID_OK ||
      api->fluid_player_play(r->player_.get()) != FLUID_OK)
    return std::unexpected(RenderFailure{memFullErr, "FluidSynth's player cannot take the music"});
  return r;
}

void Renderer::Render(std::span<float> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t take = Next(out.size() - done);
    const std::span<const float> from = std::span(block_).subspan(used_ * kMidiChannels - take, take);
    std::transform(from.begin(), from.end(), out.begin() + static_cast<std::ptrdiff_t>(done),
                   [](float v) { return std::clamp(v, -1.0f, 1.0f); });
    done += take;
  }
}

void Renderer::Skip(std::int64_t frames) {
  while (frames > 0) {
    const auto blockFrames = static_cast<std::size_t>(std::min<std::int64_t>(frames, kBlockFrames));
    frames -= static_cast<std::int64_t>(Next(blockFrames * kMidiChannels) / kMidiChannels);
  }
}

std::size_t Renderer::Next(std::size_t samples) {
  if (used_ == kBlockFrames) {
    // Should FluidSynth ever fail to render, the rest is silence: the sound
    // keeps its length.
    if (failed_ || api_->fluid_synth_write_float(synth_.get(), kBlockFrames, block_.data(), 0, kMidiChannels,
                                                 block_.data(), 1, kMidiChannels) != FLUID_OK) {
      failed_ = true;
      block_.fill(0.0f);
    }
    used_ = 0;
  }
  const std::size_t frames = std::min<std::size_t>(samples / kMidiChannels, kBlockFrames - used_);
  used_ += frames;
  position_ += static_cast<std::int64_t>(frames);
  return frames * kMidiChannels;
}

}  // namespace media
