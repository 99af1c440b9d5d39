/*
 * Checks the exact text pluginLog writes to standard error, prefix and newline included, by
 * redirecting the descriptor around each call.
 */
#include "plugin/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Runs `body` with standard error sent into a pipe and returns what it wrote.
template <typename Body>
std::string captureStderr(Body body) {
  int fds[2];
  if (pipe(fds) != 0) return "<no pipe>";
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  // The write end must be closed here and again by the dup2 that restores standard error;
  // otherwise the read loop would never see end of file.
  close(fds[1]);
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  return text;
}

TEST(PluginLog, OneLineWithPrefix) {
  EXPECT_EQ(captureStderr([] { mpc::pluginLog("Tessary: parameter count mismatch (%d)", 196); }),
            "[plugin] Tessary: parameter count mismatch (196)\n");
  EXPECT_EQ(captureStderr([] { mpc::pluginLog("Tessary: IR library %s (%d files)", "/x", 3); }),
            "[plugin] Tessary: IR library /x (3 files)\n");
}

}  // namespace
