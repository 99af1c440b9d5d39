#pragma once

namespace mpc {

// One diagnostic line on standard error: "[plugin] " + text + newline.
// Called from any non-real-time thread (never from the audio thread: it writes to a stream).
void pluginLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mpc
