#include "media/wave_export.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ffmpeg/mono_resampler.h"
#include "media/processors.h"
#include "media/sound_source.h"
#include "wave_writer.h"

namespace media {
namespace {

// Frames read from the source at a time.
constexpr std::size_t kBlockFrames = 8192;
// Progress reports come no closer together than this.
constexpr std::chrono::milliseconds kProgressInterval{250};

class OutputSamples {
 public:
  OutputSamples(WaveWriter& writer, std::int64_t total, ExportShaping* shaping)
      : writer_(writer), total_(total), shaping_(shaping) {}

  // Writes what fits of `samples` in the length the header promised.
  WaveWritten Put(std::span<const float> samples) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), total_ - written_));
    const std::span<const float> kept = samples.first(n);
    pcm_.resize(n);
    if (shaping_ == nullptr || (shaping_->gain == 1.0 && !shaping_->shape)) {
      for (std::size_t i = 0; i < n; ++i) pcm_[i] = ToPcm16(kept[i]);
    } else {
      const auto gain = static_cast<float>(shaping_->gain);
      scaled_.resize(n);
      for (std::size_t i = 0; i < n; ++i) scaled_[i] = kept[i] * gain;
      if (shaping_->shape) shaping_->shape(scaled_, written_, total_);
      for (std::size_t i = 0; i < n; ++i) {
        // Past what 16 bits hold: above 32767/32768 or below -1.
        if (scaled_[i] > 32767.0f / 32768.0f || scaled_[i] < -1.0f) ++shaping_->clipped;
        pcm_[i] = ToPcm16(scaled_[i]);
      }
    }
    if (shaping_ != nullptr && shaping_->observe) shaping_->observe(kept);
    written_ += static_cast<std::int64_t>(n);
    return writer_.Write(pcm_);
  }
  // Silence up to the promised length.
  WaveWritten Complete() {
    const std::vector<float> silence(kBlockFrames, 0.0f);
    while (written_ < total_) {
      if (auto put = Put(silence); !put) return put;
    }
    return {};
  }

 private:
  WaveWriter& writer_;
  std::int64_t total_;
  ExportShaping* shaping_;
  std::int64_t written_ = 0;
  std::vector<float> scaled_;
  std::vector<std::int16_t> pcm_;
};

}  // namespace

std::int64_t WaveSampleCount(std::int64_t frames, std::int32_t rate) {
  if (frames <= 0 || rate <= 0) return 0;
  // Split so that no product overflows: the remainder is below the rate.
  const std::int64_t whole = frames / rate;
  const std::int64_t rest = frames % rate;
  return whole * kWaveRate + (rest * kWaveRate * 2 + rate) / (2 * static_cast<std::int64_t>(rate));
}

namespace {

// Frames of the source in one part of a span decoded in parts: a whole
// number of blocks, so that the resampler is fed the same blocks as when the
// span is read in one go, and long enough (about 12 s at 44.1 kHz) that the
// pre-roll decoded after each seek costs little.
constexpr std::int64_t kPartFrames = static_cast<std::int64_t>(kBlockFrames) * 64;
// Parts decoded but not yet taken: what bounds the memory held, a few
// megabytes of mono floats.
constexpr std::int64_t kPartsAhead = 4;
// Decoding threads at most; more gain little on sound.
constexpr unsigned kMaxDecoders = 4;
// 0 until SetExportThreads: the processors this process may run on.
std::atomic<unsigned> g_exportThreads{0};

unsigned ExportThreads() {
  if (const unsigned set = g_exportThreads.load(); set != 0) return set;
  const auto count = static_cast<unsigned>(std::min<std::size_t>(AllowedCores().size(), kMaxDecoders));
  return std::max(count, 1u);
}

// The frames of each part of a span of `frames` shared by `threads`: the
// span is cut into a number of parts that the threads share evenly (a
// multiple of their count), each a whole number of blocks and at most
// kPartFrames, so that no thread is left with a part to decode alone at the
// end of a span of a few parts.
std::int64_t PartFramesFor(std::int64_t frames, std::size_t threads) {
  const auto n = static_cast<std::int64_t>(std::max<std::size_t>(threads, 1));
  const std::int64_t parts = ((frames + kPartFrames - 1) / kPartFrames + n - 1) / n * n;
  const std::int64_t each = (frames + parts - 1) / parts;
  const auto block = static_cast<std::int64_t>(kBlockFrames);
  return std::min(kPartFrames, (each + block - 1) / block * block);
}

// A buffer for a part's mono samples, room for kPartFrames (2 MiB): aligned
// to a huge page and asked for as one where the system gives them on
// request, so that filling it for the first time takes one page fault
// instead of 512.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
struct FreeBuffer {
  void operator()(float* p) const { std::free(p); }
};
using PartBuffer = std::unique_ptr<float[], FreeBuffer>;

PartBuffer NewPartBuffer() {
  constexpr std::size_t kBytes = static_cast<std::size_t>(kPartFrames) * sizeof(float);
  constexpr std::size_t kRounded = (kBytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = std::aligned_alloc(kHugePage, kRounded);
#ifdef MADV_HUGEPAGE
  if (memory != nullptr) ::madvise(memory, kRounded, MADV_HUGEPAGE);
#endif
  return PartBuffer(static_cast<float*>(memory));
}

// Decodes a span in parts on other threads, mixed down to mono, and hands
// the parts back in order, while the caller's thread resamples and writes.
// With twins, each thread has a twin source of its own and each part is a
// span of its own: since a twin's span holds bit for bit what a read from
// the start holds, the parts joined are the samples of the span read in one
// go. Without, one thread reads the source itself from the span's start to
// its end. Each buffer is allocated once and never cleared: every part fills
// what it hands back.
class PartDecoder {
 public:
  // Parts decoded side by side, by twins.
  PartDecoder(std::vector<std::unique_ptr<SoundSource>> twins, std::int64_t start, std::int64_t frames)
      : start_(start), frames_(frames), partFrames_(PartFramesFor(frames, twins.size())),
        parts_((frames + partFrames_ - 1) / partFrames_), byTwins_(true),
        slots_(static_cast<std::size_t>(kPartsAhead)) {
    for (std::unique_ptr<SoundSource>& twin : twins) {
      workers_.emplace_back([this, source = std::move(twin)] { Work(*source, true); });
    }
  }
  // The source read in one go on one thread; its span has begun.
  PartDecoder(SoundSource& source, std::int64_t start, std::int64_t frames)
      : start_(start), frames_(frames), partFrames_(kPartFrames), parts_((frames + partFrames_ - 1) / partFrames_),
        byTwins_(false),
        slots_(static_cast<std::size_t>(kPartsAhead)) {
    workers_.emplace_back([this, &source] { Work(source, false); });
  }
  PartDecoder(const PartDecoder&) = delete;
  PartDecoder& operator=(const PartDecoder&) = delete;
  ~PartDecoder() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    workers_.clear();  // joins
  }

  // The frames a whole part holds; the last part may hold fewer.
  std::int64_t PartLength(std::int64_t part) const { return std::min(partFrames_, frames_ - part * partFrames_); }
  std::int64_t Parts() const { return parts_; }
  bool ByTwins() const { return byTwins_; }

  // The next part's mono samples, valid until the next call; fewer than the
  // part's length where the sound stopped decoding within it. The code of a
  // source that failed.
  std::expected<std::span<const float>, OSErr> Next() {
    std::unique_lock lock(mutex_);
    if (holding_) {
      // The part handed back last time is done with: its slot is free.
      slots_[static_cast<std::size_t>(released_ % kPartsAhead)].ready = false;
      ++released_;
      holding_ = false;
      changed_.notify_all();
    }
    Slot& slot = slots_[static_cast<std::size_t>(released_ % kPartsAhead)];
    changed_.wait(lock, [&] { return slot.ready; });
    holding_ = true;
    if (slot.err != noErr) return std::unexpected(slot.err);
    return std::span<const float>(slot.mono.get(), static_cast<std::size_t>(slot.frames));
  }

 private:
  struct Slot {
    bool ready = false;
    OSErr err = noErr;
    PartBuffer mono;
    std::int64_t frames = 0;
  };

  // Decodes parts until none is left; each part begins a span of its own
  // when spanEach is set, else the parts follow one another in one span.
  void Work(SoundSource& source, bool spanEach) {
    Slot result;
    for (;;) {
      std::int64_t part = 0;
      {
        std::unique_lock lock(mutex_);
        // Bounded: each turn takes a new part, and there are parts_ of them.
        changed_.wait(lock, [&] { return stopping_ || next_ >= parts_ || next_ < released_ + kPartsAhead; });
        if (stopping_ || next_ >= parts_) return;
        part = next_++;
      }
      if (!result.mono) result.mono = NewPartBuffer();
      const std::int64_t length = PartLength(part);
      result.frames = 0;
      if (!result.mono) {
        result.err = memFullErr;
      } else {
        result.err = spanEach ? source.BeginSpan(start_ + part * partFrames_, length) : noErr;
      }
      while (result.err == noErr && result.frames < length) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kBlockFrames, length - result.frames));
        auto read = source.ReadMono(std::span(result.mono.get() + result.frames, want));
        if (!read) {
          result.err = read.error();
          break;
        }
        if (*read == 0) break;
        result.frames += static_cast<std::int64_t>(*read);
      }
      result.ready = true;
      {
        const std::lock_guard lock(mutex_);
        // The slot's old buffer comes back to be filled next.
        std::swap(slots_[static_cast<std::size_t>(part % kPartsAhead)], result);
      }
      changed_.notify_all();
    }
  }

  const std::int64_t start_;
  const std::int64_t frames_;
  const std::int64_t partFrames_;  // each part's, the last's at most
  const std::int64_t parts_;
  const bool byTwins_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;    // part k's result in slot k % kPartsAhead
  std::int64_t next_ = 0;      // the next part to decode
  std::int64_t released_ = 0;  // parts handed back and done with
  bool holding_ = false;       // part released_ is handed back and in use
  bool stopping_ = false;
  std::vector<std::jthread> workers_;  // last: joined before the state above goes
};

// Starts reading the span: in parts where it is worth it (a span of a few
// parts, more than one processor), by twins where the source makes them, else
// by the source itself on another thread where it reads ahead well; parts
// stays empty for a read in one go on the caller's thread. The source's own
// span is begun only where the source reads it, so twins leave it untouched.
OSErr StartReading(SoundSource& source, std::int64_t start, std::int64_t frames,
                   std::unique_ptr<PartDecoder>& parts) {
  const unsigned threads = ExportThreads();
  const bool inParts = threads >= 2 && frames >= 2 * kPartFrames;
  if (inParts) {
    std::vector<std::unique_ptr<SoundSource>> twins;
    for (unsigned i = 0; i < threads; ++i) {
      std::unique_ptr<SoundSource> twin = source.Twin();
      if (!twin) break;
      twins.push_back(std::move(twin));
    }
    if (twins.size() == threads) {
      parts = std::make_unique<PartDecoder>(std::move(twins), start, frames);
      return noErr;
    }
  }
  if (const OSErr err = source.BeginSpan(start, frames); err != noErr) return err;
  if (inParts && source.ReadsAheadWell()) parts = std::make_unique<PartDecoder>(source, start, frames);
  return noErr;
}

// Opens the writer for the given number of samples, once the span is ready.
using OpenWriter = std::function<WaveWritten(WaveWriter&, std::uint64_t samples)>;

// The writer's failure as the export reports it.
MediaError NotWritten(const WaveWritten& written) { return {writErr, written.error()}; }

MediaError Export(SoundSource& source, std::int64_t start, std::int64_t frames, const OpenWriter& open,
                  const ProgressFn& progress, ExportShaping* shaping = nullptr, const StopFn& stop = {}) {
  if (frames <= 0) return {emptySelection, {}};
  const std::int32_t rate = source.Rate();
  const std::int64_t total = WaveSampleCount(frames, rate);

  MonoResampler resampler;
  if (const OSErr err = resampler.Open(rate, kWaveRate); err != noErr) return {err, {}};
  std::unique_ptr<PartDecoder> parts;
  if (const OSErr err = StartReading(source, start, frames, parts); err != noErr) return {err, {}};
  WaveWriter writer;
  if (auto opened = open(writer, static_cast<std::uint64_t>(total)); !opened) return NotWritten(opened);
  OutputSamples output(writer, total, shaping);

  std::vector<float> resampled;
  std::int64_t read = 0;
  auto lastReport = std::chrono::steady_clock::now();
  // One block of mono frames, resampled and written; a stop asked for is
  // heeded between blocks.
  const auto put = [&](std::span<const float> mono) -> MediaError {
    if (stop && stop()) return {userCanceledErr, {}};
    read += static_cast<std::int64_t>(mono.size());
    resampled.clear();
    if (const OSErr err = resampler.Process(mono, resampled); err != noErr) return {err, {}};
    if (auto written = output.Put(resampled); !written) return NotWritten(written);
    if (progress) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastReport >= kProgressInterval) {
        lastReport = now;
        progress(static_cast<double>(read) / static_cast<double>(frames));
      }
    }
    return {};
  };

  bool inOneGo = true;  // the span, or what is left of it, is read here
  if (parts) {
    inOneGo = false;
    // Bounded: one turn a part. A part cut short is where the sound stopped
    // decoding, as a read in one go would stop there.
    for (std::int64_t part = 0; part < parts->Parts(); ++part) {
      const auto mono = parts->Next();
      if (!mono && parts->ByTwins()) {
        // A twin could not read its part: the rest is read from the source
        // itself, from the end of the last part written.
        parts.reset();
        if (const OSErr err = source.BeginSpan(start + read, frames - read); err != noErr) return {err, {}};
        inOneGo = true;
        break;
      }
      if (!mono) return {mono.error(), {}};
      for (std::size_t at = 0; at < mono->size(); at += kBlockFrames) {
        const std::size_t n = std::min(kBlockFrames, mono->size() - at);
        if (MediaError err = put(mono->subspan(at, n)); !err.ok()) return err;
      }
      if (static_cast<std::int64_t>(mono->size()) < parts->PartLength(part)) break;
    }
  }
  if (inOneGo) {
    std::vector<float> mono(kBlockFrames);
    // Bounded: every turn reads at least one frame of a span of `frames`.
    while (read < frames) {
      auto got = source.ReadMono(mono);
      if (!got) return {got.error(), {}};
      if (*got == 0) break;
      if (MediaError err = put(std::span(mono).first(*got)); !err.ok()) return err;
    }
  }
  if (read == 0) return {badDataErr, {}};

  // What the resampler still holds, then silence where a damaged file ended
  // before the span did.
  for (int round = 0; round < 4; ++round) {
    resampled.clear();
    if (const OSErr err = resampler.Process({}, resampled); err != noErr) return {err, {}};
    if (resampled.empty()) break;
    if (auto written = output.Put(resampled); !written) return NotWritten(written);
  }
  if (auto written = output.Complete(); !written) return NotWritten(written);
  if (auto written = writer.Close(); !written) return NotWritten(written);
  if (progress) progress(1.0);
  return {};
}

}  // namespace

MediaError ExportWave(SoundSource& source, std::int64_t start, std::int64_t frames, const std::string& outPath,
                      const ProgressFn& progress) {
  return Export(
      source, start, frames,
      [&outPath](WaveWriter& writer, std::uint64_t samples) { return writer.Create(outPath, samples); }, progress);
}

MediaError ExportWave(SoundSource& source, std::int64_t start, std::int64_t frames, int outFd,
                      const ProgressFn& progress, ExportShaping* shaping, const StopFn& stop) {
  return Export(
      source, start, frames,
      [outFd](WaveWriter& writer, std::uint64_t samples) { return writer.Adopt(outFd, samples); }, progress,
      shaping, stop);
}

void SetExportThreads(unsigned threads) { g_exportThreads = std::clamp(threads, 1u, kMaxDecoders); }

}  // namespace media
