// MIDI music rendered by FluidSynth: the soundfont lookup, owners for
// FluidSynth's objects, a renderer that always starts from the beginning of
// the music, and the source that measures and cuts.
#include "media/midi_source.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "byteio/reason_text.h"
#include "midi/midi_file.h"
#include "midi/midi_playable.h"

namespace media {
namespace {

// FluidSynth's default gain of 0.2 leaves a single piano note near -30 dBFS.
// At 0.5 the densest of the real files tried peaks at 1.33 (0.002 % of its
// samples clipped) and the others stay below 0.93.
constexpr double kSynthGain = 0.5;
// FluidSynth renders in blocks of 64 frames and runs the player once a block,
// but asked for more frames at once it renders several blocks together, and
// the samples then depend on how many were asked for (reads of 256 frames
// differ from reads of 64 within seconds). Rendering one block at a time
// gives the same frames however the sound is read.
constexpr int kBlockFrames = 64;
// A MIDI file on disk larger than this is refused unread.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

// FluidSynth logs to stderr by default. Its errors are kept instead, the
// first since the last clear() per thread, to say why a soundfont did not
// load (the later ones only repeat that it failed); its warnings (a missing
// instrument, say) are dropped.
thread_local std::string firstFluidError;

void KeepFluidError(int, const char* message, void*) {
  if (firstFluidError.empty() && message != nullptr) firstFluidError = message;
}

void RouteFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    fluid_set_log_function(FLUID_PANIC, KeepFluidError, nullptr);
    fluid_set_log_function(FLUID_ERR, KeepFluidError, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  });
}

struct SettingsDeleter {
  void operator()(fluid_settings_t* p) const { delete_fluid_settings(p); }
};
struct SynthDeleter {
  void operator()(fluid_synth_t* p) const { delete_fluid_synth(p); }
};
struct PlayerDeleter {
  void operator()(fluid_player_t* p) const { delete_fluid_player(p); }
};
using SettingsPtr = std::unique_ptr<fluid_settings_t, SettingsDeleter>;
using SynthPtr = std::unique_ptr<fluid_synth_t, SynthDeleter>;
using PlayerPtr = std::unique_ptr<fluid_player_t, PlayerDeleter>;

struct Failure {
  OSErr code = noErr;
  std::string why;
};

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// A RIFF file of form 'sfbk' (SoundFont 2 and 3) or 'DLS '. Anything else is
// refused before FluidSynth's loaders see it: they print to stderr.
bool LooksLikeSoundfont(const std::string& path) {
  std::array<char, 12> head{};
  std::ifstream in(path, std::ios::binary);
  in.read(head.data(), head.size());
  if (in.gcount() != static_cast<std::streamsize>(head.size())) return false;
  const std::string_view riff(head.data(), 4), form(head.data() + 8, 4);
  return riff == "RIFF" && (form == "sfbk" || form == "DLS ");
}

std::expected<std::string, Failure> FindSoundfont() {
  if (const char* named = std::getenv("QUAVETTE_SOUNDFONT"); named != nullptr && *named != '\0') {
    if (IsFile(named)) return std::string(named);
    return std::unexpected(
        Failure{invalidMedia, FormatText("the soundfont %s (named by QUAVETTE_SOUNDFONT) does not exist", named)});
  }
  for (const char* path : kDefaultSoundfonts)
    if (IsFile(path)) return std::string(path);
  return std::unexpected(Failure{
      invalidMedia, FormatText("no soundfont to play MIDI music: looked for %s and %s (install timgm6mb-soundfont "
                               "or set QUAVETTE_SOUNDFONT)",
                               kDefaultSoundfonts[0], kDefaultSoundfonts[1])});
}

// A synthesizer and a player at the start of the music, rendering block by
// block. The player's own end is not the end of the sound: the synthesizer
// goes on rendering (the release of the last notes, then silence) for as long
// as it is asked.
class Renderer {
 public:
  static std::expected<std::unique_ptr<Renderer>, Failure> Create(std::span<const std::uint8_t> smf,
                                                                   const std::string& soundfont) {
    RouteFluidLog();
    if (!LooksLikeSoundfont(soundfont))
      return std::unexpected(
          Failure{invalidMedia, FormatText("%s is not a soundfont (SoundFont 2 or DLS)", soundfont.c_str())});
    auto r = std::make_unique<Renderer>();
    r->settings_.reset(new_fluid_settings());
    if (!r->settings_) return std::unexpected(Failure{memFullErr, "FluidSynth's settings cannot be made"});
    fluid_settings_t* s = r->settings_.get();
    // Time follows the rendered frames, not the clock; the synthesizer is not
    // reset when the player ends, so the last notes ring out; the soundfont's
    // samples are not locked in memory (that fails under small limits).
    if (fluid_settings_setnum(s, "synth.sample-rate", kMidiRate) != FLUID_OK ||
        fluid_settings_setnum(s, "synth.gain", kSynthGain) != FLUID_OK ||
        fluid_settings_setstr(s, "player.timing-source", "sample") != FLUID_OK ||
        fluid_settings_setint(s, "player.reset-synth", 0) != FLUID_OK ||
        fluid_settings_setint(s, "synth.lock-memory", 0) != FLUID_OK)
      return std::unexpected(Failure{invalidMedia, "FluidSynth does not take the settings for rendering"});
    r->synth_.reset(new_fluid_synth(s));
    if (!r->synth_) return std::unexpected(Failure{memFullErr, "FluidSynth's synthesizer cannot be made"});
    firstFluidError.clear();
    if (fluid_synth_sfload(r->synth_.get(), soundfont.c_str(), 1) == FLUID_FAILED)
      return std::unexpected(Failure{
          invalidMedia, FormatText("the soundfont %s cannot be loaded%s%s", soundfont.c_str(),
                                   firstFluidError.empty() ? "" : ": ", firstFluidError.c_str())});
    r->player_.reset(new_fluid_player(r->synth_.get()));
    if (!r->player_) return std::unexpected(Failure{memFullErr, "FluidSynth's player cannot be made"});
    if (fluid_player_add_mem(r->player_.get(), smf.data(), smf.size()) != FLUID_OK ||
        fluid_player_play(r->player_.get()) != FLUID_OK)
      return std::unexpected(Failure{memFullErr, "FluidSynth's player cannot take the music"});
    return r;
  }

  Renderer() = default;

  // Frames handed out or skipped since the start.
  std::int64_t Position() const { return position_; }

  // Fills `out` with whole interleaved frames, clipped to +-1.0.
  void Render(std::span<float> out) {
    std::size_t done = 0;
    while (done < out.size()) {
      const std::size_t take = Next(out.size() - done);
      const std::span<const float> from = std::span(block_).subspan(used_ * kMidiChannels - take, take);
      std::transform(from.begin(), from.end(), out.begin() + static_cast<std::ptrdiff_t>(done),
                     [](float v) { return std::clamp(v, -1.0f, 1.0f); });
      done += take;
    }
  }

  void Skip(std::int64_t frames) {
    while (frames > 0) {
      const auto blockFrames = static_cast<std::size_t>(std::min<std::int64_t>(frames, kBlockFrames));
      frames -= static_cast<std::int64_t>(Next(blockFrames * kMidiChannels) / kMidiChannels);
    }
  }

 private:
  // Makes up to `samples` samples of the current block available (rendering
  // the next block when this one is used up) and returns how many; they end
  // at used_ frames into block_.
  std::size_t Next(std::size_t samples) {
    if (used_ == kBlockFrames) {
      // Should FluidSynth ever fail to render, the rest is silence: the sound
      // keeps its length.
      if (failed_ || fluid_synth_write_float(synth_.get(), kBlockFrames, block_.data(), 0, kMidiChannels,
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

  SettingsPtr settings_;
  SynthPtr synth_;    // after settings_: destroyed before them
  PlayerPtr player_;  // after synth_: destroyed before it
  std::array<float, std::size_t{kBlockFrames} * kMidiChannels> block_{};
  std::size_t used_ = kBlockFrames;  // frames of block_ handed out
  std::int64_t position_ = 0;
  bool failed_ = false;
};

class MidiSource final : public SoundSource {
 public:
  MidiSource(PlayableMidi playable, std::string soundfont, std::int64_t frames, std::unique_ptr<Renderer> renderer)
      : playable_(std::move(playable)),
        soundfont_(std::move(soundfont)),
        frames_(frames),
        renderer_(std::move(renderer)) {}

  std::int32_t Rate() const override { return kMidiRate; }
  std::int32_t Channels() const override { return kMidiChannels; }
  std::int64_t Frames() const override { return frames_; }
  std::string_view CodecName() const override { return "midi"; }

  OSErr BeginSpan(std::int64_t start, std::int64_t count) override {
    start = std::clamp<std::int64_t>(start, 0, frames_);
    const std::int64_t end = count <= 0 ? start : (count > frames_ - start ? frames_ : start + count);
    cursor_ = start;
    spanEnd_ = end;
    if (start == end) return noErr;
    // MIDI cannot be entered in the middle: a span before the renderer's
    // position is rendered again from the start (with the soundfont loaded
    // again, about 0.1 s), one after it is reached by rendering on.
    if (!renderer_ || renderer_->Position() > start) {
      renderer_.reset();
      auto fresh = Renderer::Create(playable_.smf, soundfont_);
      if (!fresh) {
        spanEnd_ = cursor_;
        return fresh.error().code;
      }
      renderer_ = std::move(*fresh);
    }
    renderer_->Skip(start - renderer_->Position());
    return noErr;
  }

  std::expected<std::size_t, OSErr> Read(std::span<float> out) override {
    if (!renderer_ || cursor_ >= spanEnd_) return 0;
    const auto frames =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(out.size() / kMidiChannels),
                                                        spanEnd_ - cursor_));
    renderer_->Render(out.first(frames * kMidiChannels));
    cursor_ += static_cast<std::int64_t>(frames);
    return frames;
  }

 private:
  PlayableMidi playable_;
  std::string soundfont_;
  std::int64_t frames_ = 0;
  std::unique_ptr<Renderer> renderer_;
  std::int64_t cursor_ = 0;
  std::int64_t spanEnd_ = 0;
};

OSErr Fail(OSErr code, std::string text, std::string* why) {
  if (why != nullptr) *why = std::move(text);
  return code;
}

}  // namespace

std::int64_t MidiSourceFrames(std::int64_t lengthUs) {
  const std::int64_t us = std::max<std::int64_t>(lengthUs, 0) + kMidiTailMs * 1000;
  return (us * kMidiRate + 500'000) / 1'000'000;
}

OSErr OpenMidiSource(std::span<const std::uint8_t> file, std::unique_ptr<SoundSource>& source, std::string* why) {
  source.reset();
  if (!LooksLikeMidiFile(file)) return Fail(noMovieFound, "not a MIDI file", why);
  auto info = ReadMidiFile(file);
  if (!info) return Fail(invalidMedia, info.error(), why);
  auto playable = MakePlayableMidi(info->smf);
  if (!playable) return Fail(invalidMedia, playable.error(), why);
  auto soundfont = FindSoundfont();
  if (!soundfont) return Fail(soundfont.error().code, soundfont.error().why, why);
  // The first renderer is made now, so that a soundfont that does not load
  // fails the opening; the first span reuses it.
  auto renderer = Renderer::Create(playable->smf, *soundfont);
  if (!renderer) return Fail(renderer.error().code, renderer.error().why, why);
  source = std::make_unique<MidiSource>(std::move(*playable), std::move(*soundfont),
                                        MidiSourceFrames(info->lengthUs), std::move(*renderer));
  return noErr;
}

OSErr OpenMidiSource(const std::string& path, std::unique_ptr<SoundSource>& source, std::string* why) {
  source.reset();
  std::error_code ec;
  if (path.empty()) return Fail(paramErr, "no file named", why);
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return Fail(fnfErr, FormatText("%s does not exist", path.c_str()), why);
  if (!std::filesystem::is_regular_file(status))
    return Fail(paramErr, FormatText("%s is not a file", path.c_str()), why);
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) return Fail(ioErr, FormatText("%s cannot be read", path.c_str()), why);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size, kMaxFileBytes)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size()))
    return Fail(ioErr, FormatText("%s cannot be read", path.c_str()), why);
  if (size > kMaxFileBytes) {
    if (!LooksLikeMidiFile(bytes)) return Fail(noMovieFound, "not a MIDI file", why);
    return Fail(invalidMedia, "the MIDI file is larger than 64 MB", why);
  }
  return OpenMidiSource(bytes, source, why);
}

}  // namespace media
