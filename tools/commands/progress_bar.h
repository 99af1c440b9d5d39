#pragma once
// A one-line progress bar on standard error, drawn only when that is a terminal.

#include <string>

namespace tessary {

class ProgressBar {
 public:
  explicit ProgressBar(std::string label);
  ~ProgressBar();  // clears the line

  // Redraws the bar for `fraction` (0..1) of the work done.
  void update(double fraction);

 private:
  std::string label_;
  bool enabled_;
  int shown_ = -1;  // last percentage drawn
};

}  // namespace tessary
