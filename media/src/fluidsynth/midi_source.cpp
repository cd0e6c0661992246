// MIDI music as a sound source: the file read and rewritten once when it is
// opened, then rendered by FluidSynth span by span.
#include "media/midi_source.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "filesafe/regular_file.h"
#include "filesafe/resumed_io.h"
#include "byteio/reason_text.h"
#include "midi/midi_file.h"
#include "midi/midi_playable.h"
#include "common/frame_span.h"
#include "movie/file_check.h"
#include "renderer.h"
#include "soundfont.h"

namespace media {
namespace {

using byteio::FormatText;

class MidiSource final : public SoundSource {
 public:
  MidiSource(midi::PlayableMidi playable, std::string soundfont, std::int64_t frames,
             std::unique_ptr<Renderer> renderer)
      : playable_(std::move(playable)),
        soundfont_(std::move(soundfont)),
        frames_(frames),
        renderer_(std::move(renderer)) {}

  std::int32_t Rate() const override { return kMidiRate; }
  std::int32_t Channels() const override { return kMidiChannels; }
  std::int64_t Frames() const override { return frames_; }
  std::string_view CodecName() const override { return "midi"; }

  OSErr BeginSpan(std::int64_t start, std::int64_t count) override {
    const FrameSpan span = ClampSpan(start, count, frames_);
    cursor_ = span.start;
    spanEnd_ = span.start + span.frames;
    if (span.frames == 0) return noErr;
    // MIDI cannot be entered in the middle: a span before the renderer's
    // position is rendered again from the start (with the soundfont loaded
    // again, about 0.1 s), one after it is reached by rendering on.
    if (!renderer_ || renderer_->Position() > cursor_) {
      renderer_.reset();
      auto fresh = Renderer::Create(playable_.smf, soundfont_);
      if (!fresh) {
        spanEnd_ = cursor_;
        return fresh.error().code;
      }
      renderer_ = std::move(*fresh);
    }
    renderer_->Skip(cursor_ - renderer_->Position());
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
  midi::PlayableMidi playable_;
  std::string soundfont_;
  std::int64_t frames_ = 0;
  std::unique_ptr<Renderer> renderer_;
  std::int64_t cursor_ = 0;
  std::int64_t spanEnd_ = 0;
};

std::unexpected<MediaError> Fail(OSErr code, std::string text) {
  return std::unexpected(MediaError{code, std::move(text)});
}

}  // namespace

std::int64_t MidiSourceFrames(std::int64_t lengthUs) {
  const std::int64_t us = std::max<std::int64_t>(lengthUs, 0) + kMidiTailMs * 1000;
  return (us * kMidiRate + 500'000) / 1'000'000;
}

MediaResult<std::unique_ptr<SoundSource>> OpenMidiSource(std::span<const std::uint8_t> file) {
  if (!midi::LooksLikeMidiFile(file)) return Fail(noMovieFound, "not a MIDI file");
  auto music = midi::ReadPlayableMidi(file);
  if (!music) return Fail(invalidMedia, music.error());
  auto soundfont = FindSoundfont();
  if (!soundfont) return Fail(invalidMedia, soundfont.error());
  // The first renderer is made now, so that a soundfont that does not load
  // fails the opening; the first span reuses it.
  auto renderer = Renderer::Create(music->playable.smf, *soundfont);
  if (!renderer) return Fail(renderer.error().code, renderer.error().why);
  return std::make_unique<MidiSource>(std::move(music->playable), std::move(*soundfont),
                                      MidiSourceFrames(music->info.lengthUs), std::move(*renderer));
}

MediaResult<std::unique_ptr<SoundSource>> OpenMidiSource(const std::string& path) {
  auto file = OpenReadable(path);
  if (!file) return std::unexpected(std::move(file.error()));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(file->size, filesafe::kMaxWholeFileBytes)));
  const auto got = filesafe::ReadFully(file->fd.Get(), bytes);
  if (!got || *got != bytes.size()) return Fail(ioErr, FormatText("%s cannot be read", path.c_str()));
  if (file->size > filesafe::kMaxWholeFileBytes) {
    if (!midi::LooksLikeMidiFile(bytes)) return Fail(noMovieFound, "not a MIDI file");
    return Fail(invalidMedia, "the MIDI file is larger than 64 MB");
  }
  return OpenMidiSource(bytes);
}

}  // namespace media
