// Preview playback: the time from Play to the first buffer queued, for a span
// that starts 30 minutes into an hour of MP3 without a length header. The
// input is the one media_bench makes in /tmp/quavette-bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "media/media_services.h"
#include "media/preview.h"

namespace {

const std::string kHourMp3 = "/tmp/quavette-bench/sixty-noxing.mp3";

// A channel that notes when the first buffer arrives and plays nothing.
class FirstBufferChannel final : public media::SoundChannel {
 public:
  explicit FirstBufferChannel(std::chrono::steady_clock::time_point* first) : first_(first) {}
  media::OSErr DoCommand(const media::ScheduledSoundHeader&) override {
    if (first_->time_since_epoch().count() == 0) *first_ = std::chrono::steady_clock::now();
    return media::noErr;
  }
  std::size_t QueuedBuffers() const override { return 0; }
  std::int64_t FramesPlayed() const override { return 0; }
  void Dispose(bool) override {}

 private:
  std::chrono::steady_clock::time_point* first_;
};

void BM_ClickToFirstBuffer(benchmark::State& state) {
  if (!std::filesystem::exists(kHourMp3)) {
    state.SkipWithError("run media_bench first: it makes the hour of MP3");
    return;
  }
  (void)media::StartMediaServices();
  // Loading the file measures it, as the dialog does before Play is clicked.
  (void)media::GetSoundLengthMs(kHourMp3);
  for (auto _ : state) {
    std::chrono::steady_clock::time_point first{};
    media::PlaybackHooks hooks;
    hooks.stopRequested = [&first] { return first.time_since_epoch().count() != 0; };
    hooks.openChannel = [&first](std::int32_t, std::int32_t, media::SoundChannel::CallBack cb) {
      cb();  // the semaphore starts full; one release more is refused
      return std::make_unique<FirstBufferChannel>(&first);
    };
    const auto click = std::chrono::steady_clock::now();
    media::PlaySoundFile(kHourMp3, 30 * 60 * 1000, 10000, hooks);
    state.SetIterationTime(std::chrono::duration<double>(first - click).count());
  }
}
BENCHMARK(BM_ClickToFirstBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
