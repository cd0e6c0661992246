// media_envelope IN [COLUMNS] [RUNS]: times the envelopes the dialog's band
// draws for the whole sound of IN (COLUMNS columns, 400 by default): the
// sketch it shows first, then every frame; each RUNS times (3 by default),
// printing each time and the fastest in seconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/envelope.h"
#include "media/media_services.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: media_envelope IN [COLUMNS] [RUNS]\n");
    return 2;
  }
  const int columns = argc > 2 ? std::atoi(argv[2]) : 400;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  if (const auto started = media::StartMediaServices(); !started) {
    std::fprintf(stderr, "media_envelope: %s\n", started.error().c_str());
    return 1;
  }
  for (const auto detail : {media::EnvelopeDetail::SketchLongSounds, media::EnvelopeDetail::EveryFrame}) {
    double best = 1e9;
    bool sketched = false;
    for (int run = 0; run < std::max(runs, 1); ++run) {
      const auto begin = std::chrono::steady_clock::now();
      const auto envelope = media::ComputeEnvelope(argv[1], columns, {}, detail);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
      if (!envelope) {
        std::fprintf(stderr, "media_envelope: %s\n", media::Describe(envelope.error()).c_str());
        return 1;
      }
      sketched = envelope->sketched;
      std::printf("%s run %d: %.3f s (%lld frames at %d Hz)\n", sketched ? "sketch" : "every frame", run + 1,
                  took.count(), static_cast<long long>(envelope->frames), envelope->rate);
      best = std::min(best, took.count());
    }
    std::printf("%s, fastest: %.3f s\n", sketched ? "sketch" : "every frame", best);
  }
  return 0;
}
