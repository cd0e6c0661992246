// Rendering MIDI music with FluidSynth: a synthesizer and a player at the
// start of the (rewritten) music, rendering block by block, so that the
// frames come out the same however the sound is read.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "fluid_owners.h"
#include "media/midi_source.h"

namespace media {

struct RenderFailure {
  OSErr code = noErr;
  std::string why;
};

// FluidSynth renders in blocks of 64 frames and runs the player once a block,
// but asked for more frames at once it renders several blocks together, and
// the samples then depend on how many were asked for (reads of 256 frames
// differ from reads of 64 within seconds). Rendering one block at a time
// gives the same frames however the sound is read.
inline constexpr int kBlockFrames = 64;

// The player's own end is not the end of the sound: the synthesizer goes on
// rendering (the release of the last notes, then silence) for as long as it
// is asked.
class Renderer {
 public:
  static std::expected<std::unique_ptr<Renderer>, RenderFailure> Create(std::span<const std::uint8_t> smf,
                                                                        const std::string& soundfont);

  Renderer() = default;

  // Frames handed out or skipped since the start.
  std::int64_t Position() const { return position_; }

  // Fills `out` with whole interleaved frames, clipped to +-1.0.
  void Render(std::span<float> out);
  void Skip(std::int64_t frames);

 private:
  // Makes up to `samples` samples of the current block available (rendering
  // the next block when this one is used up) and returns how many; they end
  // at used_ frames into block_.
  std::size_t Next(std::size_t samples);

  const fluid::FluidApi* api_ = nullptr;
  fluid::SettingsPtr settings_;
  fluid::SynthPtr synth_;    // after settings_: destroyed before them
  fluid::PlayerPtr player_;  // after synth_: destroyed before it
  std::array<float, std::size_t{kBlockFrames} * kMidiChannels> block_{};
  std::size_t used_ = kBlockFrames;  // frames of block_ handed out
  std::int64_t position_ = 0;
  bool failed_ = false;
};

}  // namespace media
