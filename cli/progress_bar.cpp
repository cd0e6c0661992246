/*
 * Both Show methods turn progress into filled cells and a text tail, which Draw writes over the
 * same terminal line until Clear wipes it.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

namespace {

constexpr int kWidth = 40;

}  // namespace

ProgressBar::ProgressBar() : shown_(::isatty(STDERR_FILENO) == 1) {}

void ProgressBar::ShowFraction(double fraction) {
  if (!shown_) return;
  const int filled = static_cast<int>(fraction * kWidth + 0.5);
  char tail[16];
  std::snprintf(tail, sizeof tail, "%3d%%", static_cast<int>(fraction * 100 + 0.5));
  Draw(filled < 0 ? 0 : (filled > kWidth ? kWidth : filled), tail);
}

void ProgressBar::ShowCount(std::size_t done, std::size_t total) {
  if (!shown_) return;
  // An empty batch must not divide by zero; 3 of 8 fills 3 * 40 / 8 = 15 cells.
  const int filled = total == 0 ? kWidth : static_cast<int>(done * kWidth / total);
  Draw(filled, std::to_string(done) + " of " + std::to_string(total));
}

void ProgressBar::Draw(int filled, const std::string& tail) {
  // Precision cuts the literal to filled characters and width pads with spaces, so a wider kWidth
  // needs a longer literal.
  std::fprintf(stderr, "\r[%-*.*s] %s", kWidth, filled, "========================================", tail.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Clear() {
  if (drawn_) std::fprintf(stderr, "\r\033[K");
  drawn_ = false;
}

}  // namespace cli
