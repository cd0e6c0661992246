// Decoding a file held in memory: the same frames as the file on disk, spans
// reached by seeking in memory, and bytes that are no sound refused.
#include <vector>

#include "media/decoded_source.h"
#include "routes_test_support.h"
#include "support/media_result.h"

namespace {

using routestest::ReadSpan;

class MemoryInput : public routestest::RouteTest {};

TEST_F(MemoryInput, DecodesLikeTheSameFileOnDisk) {
  const std::vector<std::uint8_t> wave = testsupport::MakeWave(22050, 2, 30000);
  const std::string path = Write("tone.wav", wave);
  std::unique_ptr<media::SoundSource> disk;
  std::unique_ptr<media::SoundSource> memory;
  ASSERT_EQ(testsupport::Take(media::OpenDecodedSource(path), disk), media::noErr);
  ASSERT_EQ(testsupport::Take(media::OpenDecodedSourceFromMemory(wave), memory), media::noErr);
  EXPECT_EQ(memory->Frames(), 30000);
  EXPECT_EQ(memory->Rate(), 22050);
  EXPECT_EQ(memory->Channels(), 2);
  EXPECT_EQ(memory->CodecName(), "pcm_s16le");
  // A span well inside the sound is reached by a seek; the whole sound and a
  // span that runs past its end by reading on.
  const struct {
    std::int64_t start, count, expected;
  } spans[] = {{0, 30000, 30000}, {17321, 5000, 5000}, {29000, 5000, 1000}};
  for (const auto& s : spans) {
    const std::vector<float> fromMemory = ReadSpan(*memory, s.start, s.count);
    EXPECT_EQ(fromMemory.size(), static_cast<std::size_t>(s.expected) * 2) << s.start;
    EXPECT_EQ(fromMemory, ReadSpan(*disk, s.start, s.count)) << s.start;
  }
}

TEST_F(MemoryInput, RefusesBytesThatAreNoSound) {
  std::vector<std::uint8_t> text(4000, 'a');
  std::vector<std::uint8_t> headerOnly = testsupport::MakeWave(8000, 1, 100);
  headerOnly.resize(12);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    media::OSErr expected;
  } cases[] = {
      {"empty", {}, media::noMovieFound},
      {"text", text, media::noMovieFound},
      {"riff_header_only", headerOnly, media::noMovieFound},
  };
  for (const auto& c : cases) {
    std::unique_ptr<media::SoundSource> source;
    EXPECT_EQ(testsupport::Take(media::OpenDecodedSourceFromMemory(c.bytes), source), c.expected) << c.name;
    EXPECT_EQ(source, nullptr) << c.name;
  }
}

}  // namespace
