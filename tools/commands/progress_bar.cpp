/*
 * Keeps a text bar on one line of standard error, redrawing it when the whole percentage changes
 * and erasing it on destruction; without a terminal it writes nothing.
 */
#include "tools/commands/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tessary {

namespace {
constexpr int kBarWidth = 32;
}

ProgressBar::ProgressBar(std::string label)
    : label_(std::move(label)), enabled_(isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
  if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\r\033[K");
}

void ProgressBar::update(double fraction) {
  if (!enabled_) return;
  const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
  if (percent == shown_) return;
  shown_ = percent;
  // Rounds down: 50% fills 16 of 32 cells and 99% fills 31.
  const int filled = percent * kBarWidth / 100;
  std::string bar(size_t(filled), '#');
  bar.append(size_t(kBarWidth - filled), '.');
  std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), percent);
  std::fflush(stderr);
}

}  // namespace tessary
