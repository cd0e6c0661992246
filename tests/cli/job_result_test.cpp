// The result a batch's job sends back: whatever lines it said come back as
// they were, and bytes that are not one whole frame (a job that died while
// writing, or wrote something else) are refused rather than misread.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cli/job_result.h"

namespace {

using cli::LineKind;
using cli::OutputLine;

TEST(JobResult, LinesComeBackAsTheyWereSaid) {
  const std::vector<std::vector<OutputLine>> cases = {
      {},
      {{LineKind::Error, ""}},
      {{LineKind::Error, "note: a.wav: --end 00:00:09.000 is past the end"},
       {LineKind::Message, "The sound was successfully converted."}},
      // Names may hold line ends, tabs, bytes that are not UTF-8 and NULs.
      {{LineKind::Message, "line one\nline two"}, {LineKind::Error, std::string("a\t\xff\0b.wav", 7)}},
  };
  for (const auto& lines : cases) {
    EXPECT_EQ(cli::DecodeJobResult(cli::EncodeJobResult(lines)), lines);
  }
}

TEST(JobResult, BytesThatAreNotOneWholeFrameAreRefused) {
  const std::vector<std::uint8_t> whole =
      cli::EncodeJobResult({{LineKind::Error, "x.prc: already exists"}, {LineKind::Message, "Not saved."}});
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(cli::DecodeJobResult({whole.data(), size})) << "cut to " << size << " bytes";
  }
  std::vector<std::uint8_t> longer = whole;
  longer.push_back(0);
  EXPECT_FALSE(cli::DecodeJobResult(longer));

  const std::vector<std::vector<std::uint8_t>> bad = {
      {'Q', 'V', 'J', '2', 0, 0, 0, 0},                   // another frame
      {'Q', 'V', 'J', '1', 0, 0, 0, 1, 3, 0, 0, 0, 0},    // a kind that is none
      {'Q', 'V', 'J', '1', 0, 0, 0, 1, 0, 0, 0, 0, 0},    // kind 0
      {'Q', 'V', 'J', '1', 0xff, 0xff, 0xff, 0xff, 1},    // more lines than the bytes could hold
      {'Q', 'V', 'J', '1', 0, 0, 0, 1, 1, 0xff, 0xff, 0xff, 0xff, 'a'},  // a line longer than the frame
  };
  for (const auto& bytes : bad) EXPECT_FALSE(cli::DecodeJobResult(bytes));
}

}  // namespace
