#pragma once
// A plug-in loaded, set up from the command line and made ready to render:
// the common start of render, ir, demo and bench.

#include <memory>
#include <string>

#include "tools/commands/arguments.h"
#include "tools/session/plugin_host.h"

namespace tessary {

struct SessionSetup {
  double sampleRate = 48000.0;
  // Turn a parameter named "Mix" fully wet after the command line's settings.
  bool wetOnly = false;
  // Program to select before the command line's --program and --set; -1 for none.
  int32_t program = -1;
};

// Loads the plug-in, sets rate and block size, applies the options and resumes it.
// A plug-in that asks the process level is told "offline" and gets ready by itself;
// any other is let get ready (see readiness.h), and standard error is told when it
// did not show its IRs were built in time.
std::unique_ptr<PluginHost> openReadyPlugin(const Options& options, const SessionSetup& setup);

// Suspends and resumes the plug-in: a fresh signal history, settings and IRs kept,
// smoothed values snapped to their targets.
void restartSignal(PluginHost& plugin);

}  // namespace tessary
