// media_outline IN [COLUMNS]: what the waveform band's zoom costs on IN:
// reading its outline once (with the memory it takes), working out the
// columns of a view (what a zoom step repaints) from the whole sound down to
// a column a sample at 11025 Hz, and reading the deepest view from the file
// (a seek, not the whole file). Also prints the outline's memory for a
// 3-hour sound at 44.1 and 48 kHz.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/media_services.h"
#include "media/outline.h"

namespace {

double Since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: media_outline IN [COLUMNS]\n");
    return 2;
  }
  const int columns = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 100000) : 400;
  if (const auto started = media::StartMediaServices(); !started) {
    std::fprintf(stderr, "media_outline: %s\n", started.error().c_str());
    return 1;
  }
  for (const std::int32_t rate : {44100, 48000}) {
    media::Outline hours(std::int64_t{3} * 3600 * rate, rate);
    hours.Finish();
    std::printf("outline of a 3-hour sound at %d Hz: %.1f MB (a run of %lld frames)\n", rate,
                static_cast<double>(hours.Bytes()) / 1e6, static_cast<long long>(hours.Grain()));
  }
  auto begin = std::chrono::steady_clock::now();
  const auto outline = media::ComputeOutline(argv[1]);
  if (!outline) {
    std::fprintf(stderr, "media_outline: %s\n", media::Describe(outline.error()).c_str());
    return 1;
  }
  const media::Outline& o = **outline;
  std::printf("outline read: %.3f s, %.1f MB, %lld frames at %d Hz, a run of %lld frames\n", Since(begin),
              static_cast<double>(o.Bytes()) / 1e6, static_cast<long long>(o.Frames()), o.Rate(),
              static_cast<long long>(o.Grain()));
  // Zoom steps of two about the middle, down to a column a sample at 11025 Hz.
  const std::int64_t middle = o.Frames() / 2;
  const std::int64_t deepest = std::max<std::int64_t>(std::int64_t{columns} * o.Rate() / 11025, 1);
  double slowest = 0;
  int steps = 0;
  std::int64_t deepFrom = 0;
  for (std::int64_t span = o.Frames(); span >= deepest; span /= 2, ++steps) {
    const std::int64_t from = std::clamp<std::int64_t>(middle - span / 2, 0, o.Frames() - span);
    begin = std::chrono::steady_clock::now();
    const media::Envelope view = o.Columns(from, from + span, columns);
    const double took = Since(begin);
    slowest = std::max(slowest, took);
    if (view.sketched && deepFrom == 0) deepFrom = from;
  }
  std::printf("columns of a view, %d zoom steps: slowest %.2f ms\n", steps, slowest * 1e3);
  const std::int64_t from = std::clamp<std::int64_t>(middle - deepest / 2, 0, o.Frames() - deepest);
  begin = std::chrono::steady_clock::now();
  const auto read = media::ReadColumns(argv[1], from, from + deepest, columns);
  if (!read) {
    std::fprintf(stderr, "media_outline: %s\n", media::Describe(read.error()).c_str());
    return 1;
  }
  std::printf("deepest view read from the file (%lld frames from frame %lld): %.3f s\n",
              static_cast<long long>(deepest), static_cast<long long>(from), Since(begin));
  return 0;
}
