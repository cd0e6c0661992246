/*
 * Checks playback from the caller's side with no sound hardware: a hook hands the code under test
 * a fake channel, and the tests compare what that channel consumed with the samples stored in the
 * WAV file. Buffers go in through DoCommand on the caller's thread and are consumed on the
 * channel's own thread, which then calls back. The results reach the Recorder only when the
 * channel is destroyed, so a test reads them after the playing call has returned. The converter
 * and the counting semaphore are also tested directly, without a channel.
 */
#include "counting_semaphore.h"
#include "media/preview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "media/media_services.h"
#include "sound_converter.h"
#include "support/test_files.h"
#include "support/media_result.h"

using namespace media;

namespace {

// A channel that plays each buffer on its own thread a moment after it is
// queued, records what it played, and can refuse a chosen play command.
class FakeChannel final : public SoundChannel {
 public:
  FakeChannel(CallBack callBack, int refuseAt) : callBack_(std::move(callBack)), refuseAt_(refuseAt) {
    // Started in the body, when every other member is already built, because Run uses the mutex,
    // the queues and stop_ at once.
    player_ = std::thread([this] { Run(); });
  }
  ~FakeChannel() override { Dispose(true); }

  OSErr DoCommand(const ScheduledSoundHeader& h) override {
    std::lock_guard lock(mutex_);
    // The refused command is counted too but never queued, so it brings no callback. With refuseAt
    // 2, two buffers are queued and commands_ ends at 3 if the caller gives up there. The default
    // of -1 never matches.
    if (commands_++ == refuseAt_) return -201;
    // The samples are copied, so the record stays right even if the caller refills its buffer
    // while this one waits.
    queue_.emplace_back(h.samplePtr, h.samplePtr + h.numFrames * h.numChannels);
    queuedFrames_.push_back(h.numFrames);
    maxQueued_ = std::max(maxQueued_, queue_.size());
    cv_.notify_all();
    return noErr;
  }
  std::size_t QueuedBuffers() const override {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  std::int64_t FramesPlayed() const override {
    std::lock_guard lock(mutex_);
    return framesPlayed_;
  }
  // Both values of the flag act alike here: what is queued still plays out before the thread ends.
  // A second call finds the thread already joined and does nothing more, which matters because
  // Recording disposes first and the destructor disposes again.
  void Dispose(bool) override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      cv_.notify_all();
    }
    // Joined outside the lock, since Run needs the mutex to drain the queue and leave.
    if (player_.joinable()) player_.join();
  }

  // Written by the player thread under the lock; safe to read without it once Dispose has joined
  // that thread.
  std::vector<std::int16_t> played;
  std::size_t maxQueued_ = 0;
  int commands_ = 0;

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // An empty queue here means a stop was asked for. With buffers left the loop goes on, so a
      // stop never drops queued sound.
      if (queue_.empty()) return;
      lock.unlock();
      // The buffer stays at the front of the queue during the wait, so QueuedBuffers and
      // maxQueued_ count the one being played.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      lock.lock();
      played.insert(played.end(), queue_.front().begin(), queue_.front().end());
      queue_.pop_front();
      framesPlayed_ += queuedFrames_.front();
      queuedFrames_.pop_front();
      // The callback runs unlocked, after the buffer has left the queue: it may call back into the
      // channel without deadlock, and it sees the lowered count.
      lock.unlock();
      callBack_();
      lock.lock();
    }
  }

  CallBack callBack_;
  int refuseAt_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::vector<std::int16_t>> queue_;
  std::deque<std::int32_t> queuedFrames_;
  std::int64_t framesPlayed_ = 0;
  bool stop_ = false;
  std::thread player_;
};

// Keeps a channel's results beyond the channel's life. The opener captures this object by pointer,
// so it must outlive every channel it opens.
struct Recorder {
  int refuseAt = -1;
  int opened = 0;
  FakeChannel* channel = nullptr;
  std::vector<std::int16_t> played;
  std::size_t maxQueued = 0;
  int commands = 0;

  ChannelOpener Opener() {
    return [this](std::int32_t, std::int32_t, SoundChannel::CallBack cb) -> std::unique_ptr<SoundChannel> {
      ++opened;
      auto ch = std::make_unique<Recording>(std::move(cb), refuseAt, *this);
      return ch;
    };
  }

  // Copies what the channel saw before it goes.
  struct Recording final : SoundChannel {
    Recording(CallBack cb, int refuseAt, Recorder& r) : inner(std::move(cb), refuseAt), rec(r) {}
    ~Recording() override {
      // Ends the player thread first, so the copies below are complete and race with nothing.
      inner.Dispose(false);
      rec.played = inner.played;
      rec.maxQueued = inner.maxQueued_;
      rec.commands = inner.commands_;
    }
    OSErr DoCommand(const ScheduledSoundHeader& h) override { return inner.DoCommand(h); }
    std::size_t QueuedBuffers() const override { return inner.QueuedBuffers(); }
    std::int64_t FramesPlayed() const override { return inner.FramesPlayed(); }
    void Dispose(bool quiet) override { inner.Dispose(quiet); }
    FakeChannel inner;
    Recorder& rec;
  };
};

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartMediaServices());
    wave = testsupport::MakeWave(11025, 2, 11025);  // one second, stereo
    path = dir / "tone.wav";
    testsupport::WriteFile(path, wave);
  }
  // The file's samples of frames [start, start + count).
  std::vector<std::int16_t> Samples(std::int64_t start, std::int64_t count) const {
    std::vector<std::int16_t> out;
    for (std::int64_t i = start * 2; i < (start + count) * 2; ++i) {
      // 44 bytes of WAV header, then two bytes per sample, low byte first. Frame 100 starts at
      // sample 200, so at byte 444.
      const std::size_t at = 44 + static_cast<std::size_t>(i) * 2;
      out.push_back(static_cast<std::int16_t>(wave[at] | (wave[at + 1] << 8)));
    }
    return out;
  }
  testsupport::ScratchDir dir;
  std::vector<std::uint8_t> wave;
  std::string path;
};

}  // namespace

TEST_F(Preview, PlaysTheSelectionSampleForSampleTwoBuffersAtMost) {
  std::unique_ptr<Movie> movie;
  ASSERT_EQ(testsupport::Take(OpenPlayedSpan(path, 100, 600), movie), noErr);
  Recorder rec;
  PlaybackHooks hooks;
  hooks.openChannel = rec.Opener();
  EXPECT_EQ(PlayMovieSelection(*movie, hooks), noErr);
  EXPECT_EQ(rec.played, Samples(movie->SelectionStartFrame(), movie->SelectionFrames()));
  EXPECT_LE(rec.maxQueued, 2u);
  EXPECT_GE(rec.commands, 6);  // 6600 frames in 500-frame buffers
}

TEST_F(Preview, AStopEndsTheLoopWithinTwoBuffers) {
  Recorder rec;
  int passes = 0;
  PlaybackHooks hooks;
  hooks.openChannel = rec.Opener();
  // Says no twice and yes from the third call on.
  hooks.stopRequested = [&passes] { return ++passes > 2; };
  EXPECT_EQ(PlaySoundFile(path, 0, 1000, hooks), noErr);
  EXPECT_LE(rec.commands, 3) << "two passes, then what the converter held";
  EXPECT_LT(rec.played.size(), Samples(0, 11025).size());
}

TEST_F(Preview, RefusedPlayCommandsNeverHang) {
  for (int refuseAt : {0, 1, 2, 5}) {
    Recorder rec;
    rec.refuseAt = refuseAt;
    PlaybackHooks hooks;
    hooks.openChannel = rec.Opener();
    // A loop that waited for the refused buffer would hang: the test's time
    // limit (tests/preview/CMakeLists.txt) catches that.
    EXPECT_NE(PlaySoundFile(path, 0, 1000, hooks), noErr) << refuseAt;
    EXPECT_EQ(rec.commands, refuseAt + 1) << "the loop ends at the refusal";
    // With refuseAt 2 that is frames 0 to 999, or 2000 stereo samples; with 0 it is nothing.
    EXPECT_EQ(rec.played, Samples(0, refuseAt * 500)) << "what was queued plays out";
  }
}

TEST_F(Preview, NothingToPlayOpensNoChannel) {
  testsupport::WriteFile(dir / "notes.txt", {'h', 'i', '\n'});
  const struct {
    std::string path;
    std::int32_t startMs, spanMs;
  } cases[] = {
      {dir / "missing.wav", 0, 1000},
      {dir / "notes.txt", 0, 1000},
      {path, 500, 0},
      {path, 500, -200},
  };
  for (const auto& c : cases) {
    Recorder rec;
    PlaybackHooks hooks;
    hooks.openChannel = rec.Opener();
    EXPECT_NE(PlaySoundFile(c.path, c.startMs, c.spanMs, hooks), noErr) << c.path;
    EXPECT_EQ(rec.opened, 0) << c.path;
  }
}

TEST_F(Preview, NoSoundDeviceIsSilent) {
  PlaybackHooks hooks;
  int opened = 0;
  hooks.openChannel = [&](std::int32_t, std::int32_t, SoundChannel::CallBack) {
    ++opened;
    return std::unique_ptr<SoundChannel>();
  };
  // Having no device counts as success, unlike a refused play command, and the opener is not tried
  // again.
  EXPECT_EQ(PlaySoundFile(path, 0, 1000, hooks), noErr);
  EXPECT_EQ(opened, 1);
}

TEST(SoundConverter, FlagsLeftOverDataUntilTheLastBuffer) {
  const std::vector<float> block(2 * 700, 0.25f);  // 700 stereo frames
  int fetches = 0;
  const SourceCallback source = [&](SourceBlock& out) {
    if (fetches++ >= 2) return false;
    out = block;
    return true;
  };
  SoundConverter converter(2);
  ASSERT_EQ(converter.BeginConversion(), noErr);
  std::vector<std::int16_t> buffer(1000);  // 500 frames
  std::vector<std::int32_t> frames;
  std::uint32_t flags = kSoundConverterHasLeftOverData;
  while (flags & kSoundConverterHasLeftOverData) {
    std::size_t bytes = 0;
    std::int32_t n = 0;
    ASSERT_EQ(converter.FillBuffer(source, buffer, bytes, n, flags), noErr);
    EXPECT_EQ(bytes, static_cast<std::size_t>(n) * 4);
    frames.push_back(n);
    ASSERT_LT(frames.size(), 10u);
  }
  // 1400 frames in all: the second buffer joins the 200 left of the first block to 300 of the
  // next, and the last takes the remaining 400.
  EXPECT_EQ(frames, (std::vector<std::int32_t>{500, 500, 400}));
  // 0.25 of full scale in 16 bits: 0.25 x 32768 = 8192.
  EXPECT_EQ(buffer[0], 8192);
}

TEST(CountingSemaphore, AReleaseBeyondTheMaximumFails) {
  CountingSemaphore s(1, 1);
  // Already at its maximum of 1, so the release is turned down and the count stays put; after Wait
  // brings it to 0, one release fits again.
  EXPECT_FALSE(s.Release());
  s.Wait();
  EXPECT_TRUE(s.Release());
  EXPECT_FALSE(s.Release());
  EXPECT_EQ(s.Count(), 1);
  EXPECT_TRUE(s.WaitFor(std::chrono::milliseconds(1)));
  EXPECT_FALSE(s.WaitFor(std::chrono::milliseconds(1)));
}
