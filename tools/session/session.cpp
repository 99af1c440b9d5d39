#include "tools/session/session.h"

#include <cstdio>

#include "tools/session/plugin_setup.h"
#include "tools/session/readiness.h"

namespace tessary {

std::unique_ptr<PluginHost> openReadyPlugin(const Options& options, const SessionSetup& setup) {
  std::unique_ptr<PluginHost> plugin = openPlugin(options);
  plugin->setSampleRate(setup.sampleRate);
  plugin->setBlockSize(options.blockSize);
  if (setup.program >= 0) plugin->setProgram(setup.program);
  applySettings(*plugin, options);
  if (setup.wetOnly) {
    const int32_t mix = findParameter(*plugin, "Mix");
    if (mix >= 0) plugin->setParameterText(mix, "100");
  }
  plugin->resume();
  // A plug-in that asks the process level hears "offline" and has its IRs ready when
  // resume returns; only others need silence played at real-time pace first.
  if (plugin->askedProcessLevel()) return plugin;
  const ReadinessReport ready = letPluginGetReady(*plugin, setup.sampleRate, options.blockSize,
                                                  options.waitSeconds, !options.statePath.empty());
  if (ready.hasWaveParameters && options.waitSeconds > 0.0 && !ready.wavesWritten) {
    std::fprintf(stderr,
                 "tessary: note: the plug-in did not show its IRs within %.1f s; "
                 "the output may start without reverb\n",
                 options.waitSeconds);
  }
  return plugin;
}

void restartSignal(PluginHost& plugin) {
  plugin.suspend();
  plugin.resume();
}

}  // namespace tessary
