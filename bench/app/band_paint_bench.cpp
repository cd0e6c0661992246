// The waveform band's paint while a marker is dragged: each step moves the
// start marker by one column and repaints what changed, as a drag does; and
// a repaint of the whole band for comparison. On Qt's offscreen platform.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "converterapp/waveform_band.h"
#include "media/outline.h"

namespace {

// A band the size the dialog gives it, with an envelope in every column.
std::unique_ptr<converterapp::WaveformBand> MakeBand() {
  auto band = std::make_unique<converterapp::WaveformBand>();
  band->resize(366, 116);
  band->SetSound(60 * 60 * 1000);
  media::Envelope envelope = media::Envelope::Empty(band->Columns(), 44100LL * 3600, 44100);
  for (std::size_t c = 0; c < envelope.low.size(); ++c) {
    const auto level = static_cast<float>(0.2 + 0.8 * std::fabs(std::sin(static_cast<double>(c) / 20.0)));
    envelope.low[c] = -level;
    envelope.high[c] = level;
  }
  band->SetEnvelope(std::move(envelope));
  band->SetSpan(0, 60 * 60 * 1000);
  band->SetReadout(QStringLiteral("Span 01:00:00.000 is too long: at most 00:48:19.771 fits"), true);
  band->show();
  // Painting happens only once the platform has exposed the window.
  QElapsedTimer waited;
  waited.start();
  while ((band->windowHandle() == nullptr || !band->windowHandle()->isExposed()) && waited.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  band->repaint();
  return band;
}

void BM_MarkerDragStep(benchmark::State& state) {
  auto band = MakeBand();
  const converterapp::BandScale scale = band->Scale();
  int x = scale.Left();
  for (auto _ : state) {
    x = x + 1 < scale.Left() + scale.Width() ? x + 1 : scale.Left();
    band->SetSpan(scale.MsAt(x), 60 * 60 * 1000);
    band->repaint();  // paints the region the step made dirty, now
  }
}
BENCHMARK(BM_MarkerDragStep)->Unit(benchmark::kMicrosecond);

void BM_WholeBand(benchmark::State& state) {
  auto band = MakeBand();
  for (auto _ : state) band->repaint(band->rect());
}
BENCHMARK(BM_WholeBand)->Unit(benchmark::kMicrosecond);

// A zoom step: the view halves (or doubles, on the way back out) about a
// time, its columns are worked out from the outline of a one-hour sound and
// the band repaints, from the whole hour down to a column a sample at
// 11025 Hz and back.
void BM_ZoomStep(benchmark::State& state) {
  auto band = MakeBand();
  auto outline = std::make_shared<media::Outline>(44100LL * 3600, 44100);
  std::vector<float> block(1 << 16);
  for (std::int64_t at = 0; at < outline->Frames(); at += static_cast<std::int64_t>(block.size())) {
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<float>(std::sin(static_cast<double>(at + static_cast<std::int64_t>(i)) / 30.0) *
                                    (0.2 + 0.8 * std::fabs(std::sin(static_cast<double>(at) / 3e6))));
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block.size()),
                                                                   outline->Frames() - at));
    outline->Add(at, std::span(block).first(n));
  }
  outline->Finish();
  band->SetOutline(outline);
  bool in = true;
  for (auto _ : state) {
    band->ZoomBy(in ? 2.0 : 0.5, 1234567.0);
    if (band->ViewSpanMs() <= band->NarrowestSpanMs()) in = false;
    if (!band->Zoomed()) in = true;
    band->repaint();
  }
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMicrosecond);

// The whole band drawn into an image, whether or not a window shows it: what
// every paint costs at most.
void BM_WholeBandIntoImage(benchmark::State& state) {
  auto band = MakeBand();
  QImage image(band->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) band->render(&image);
}
BENCHMARK(BM_WholeBandIntoImage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
