// Fuzz target for the MIDI file reader: each input is read under small
// limits (so that a run stays fast) twice, which must give the same result,
// and a file that reads must be consistent and read the same under the
// ordinary limits too: raising a limit only lets more files through.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <span>
#include <string>

#include "midi/midi_file.h"

namespace {

using Result = std::expected<midi::MidiInfo, std::string>;

constexpr midi::MidiLimits kSmallLimits{20'000, 600LL * 1'000'000};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_midi: %s\n", what);
  std::abort();
}

bool Same(const Result& a, const Result& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error() == b.error();
  const midi::MidiInfo& x = *a;
  const midi::MidiInfo& y = *b;
  return x.format == y.format && x.tracks == y.tracks && x.declaredTracks == y.declaredTracks &&
         x.ticksPerQuarter == y.ticksPerQuarter && x.smpteFramesPerSecond == y.smpteFramesPerSecond &&
         x.ticksPerFrame == y.ticksPerFrame && x.lastTick == y.lastTick && x.lengthUs == y.lengthUs &&
         x.events == y.events && x.notes == y.notes && x.tempoChanges == y.tempoChanges &&
         x.warnings == y.warnings && x.smf == y.smf;
}

void Check(const midi::MidiInfo& info, const midi::MidiLimits& limits) {
  if (info.lengthUs < 0 || info.lengthUs > limits.maxLengthUs) Fail("length outside [0, limit]");
  if (info.lastTick < 0) Fail("negative last tick");
  if (info.events < 0 || info.events > limits.maxEvents || info.notes < 0 || info.notes > info.events)
    Fail("event or note count");
  if (info.format != 0 && info.format != 1) Fail("format neither 0 nor 1");
  if (info.tracks < 1 || info.tracks > info.declaredTracks) Fail("track count");
  if ((info.ticksPerQuarter > 0) == (info.smpteFramesPerSecond > 0)) Fail("neither or both kinds of timing");
  if (info.smf.size() < 14 || info.smf[0] != 'M' || info.smf[1] != 'T' || info.smf[2] != 'h' || info.smf[3] != 'd')
    Fail("the Standard MIDI File bytes do not start with MThd");
  if (info.lastTick == 0 && info.lengthUs != 0) Fail("music of no ticks has a length");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const Result first = midi::ReadMidiFile(input, kSmallLimits);
  const Result second = midi::ReadMidiFile(input, kSmallLimits);
  if (!Same(first, second)) Fail("two reads of the same bytes differ");
  if (!first) {
    if (first.error().empty()) Fail("a refusal without a reason");
    return 0;
  }
  Check(*first, kSmallLimits);
  if (!midi::LooksLikeMidiFile(input)) Fail("a file that reads is not recognised as a MIDI file");
  const Result ordinary = midi::ReadMidiFile(input);
  if (!Same(first, ordinary)) Fail("the ordinary limits read a file differently from the small ones");
  return 0;
}
