// What a test needs from the machine, checked here and never through the
// code under test: a test that asked the product whether its soundfont or its
// sound device was there would skip, green, whenever the product itself was
// broken.
//
// REQUIRE_INSTALLED(present, why) skips the test when something is absent;
// when the environment variable CI is set (and not empty) it fails instead,
// since there the set-up scripts have installed everything a test can need.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// True when the tests run where everything must be installed.
inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

// The soundfont MIDI is rendered with: the file QUAVETTE_SOUNDFONT names,
// or else Debian's timgm6mb-soundfont, where the set-up scripts install it.
inline std::string ExpectedSoundfont() {
  if (const char* named = std::getenv("QUAVETTE_SOUNDFONT"); named != nullptr && *named != '\0') return named;
  return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

inline bool HaveSoundfont() { return std::filesystem::is_regular_file(ExpectedSoundfont()); }

inline std::string NoSoundfontReason() {
  return "no soundfont at " + ExpectedSoundfont() + " (install timgm6mb-soundfont or set QUAVETTE_SOUNDFONT)";
}

// A folder of the sample files beside the source tree (../shared/samples/...).
inline std::filesystem::path SharedSamples(const std::string& kind) {
  return std::filesystem::path(QUAVETTE_SHARED_DIR) / "samples" / kind;
}

inline std::string NoSharedSamplesReason(const std::string& kind) {
  return "the sample files at " + SharedSamples(kind).string() + " are absent";
}

}  // namespace testsupport

#define REQUIRE_INSTALLED(present, why)                                                       \
  do {                                                                                        \
    if (!(present)) {                                                                         \
      if (::testsupport::InCi()) FAIL() << "CI is set, yet " << (why);                        \
      GTEST_SKIP() << "skipped: " << (why);                                                   \
    }                                                                                         \
  } while (false)

#define REQUIRE_SOUNDFONT() REQUIRE_INSTALLED(::testsupport::HaveSoundfont(), ::testsupport::NoSoundfontReason())

#define REQUIRE_SHARED_SAMPLES(kind)                                                          \
  REQUIRE_INSTALLED(std::filesystem::is_directory(::testsupport::SharedSamples(kind)),        \
                    ::testsupport::NoSharedSamplesReason(kind))
