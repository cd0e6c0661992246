// The command line's progress bar: one line on standard error, redrawn in
// place, shown only when standard error is a terminal. A single conversion
// shows the share done, a batch the files done.
#pragma once

#include <cstddef>
#include <string>

namespace cli {

class ProgressBar {
 public:
  ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar() { Clear(); }

  // "[====      ]  42%" for a fraction from 0 to 1.
  void ShowFraction(double fraction);
  // "[====      ] 3 of 8"; a batch of none shows a full bar.
  void ShowCount(std::size_t done, std::size_t total);
  // Wipes the bar, if drawn, so that a message takes its line.
  void Clear();

 private:
  void Draw(int filled, const std::string& tail);

  bool shown_;
  bool drawn_ = false;
};

}  // namespace cli
