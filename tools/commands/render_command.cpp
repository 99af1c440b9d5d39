// `tessary render IN OUT`: an audio file through the plug-in, tail included.

#include <cstdio>
#include <stdexcept>

#include "tools/audio/audio_file.h"
#include "tools/commands/commands.h"
#include "tools/commands/progress_bar.h"
#include "tools/session/plugin_setup.h"
#include "tools/session/render_loop.h"
#include "tools/session/session.h"

namespace tessary {

int runRender(const Options& options) {
  const std::string& inPath = options.files[0];
  const std::string& outPath = options.files[1];
  // Equal spellings are refused at once; sameFile is asked only when the two paths differ as text.
  if (inPath == outPath || sameFile(inPath, outPath)) {
    throw std::runtime_error("will not overwrite the input " + inPath + "; choose another output");
  }
  Audio input = readAudioFile(inPath);
  if (input.channels.empty()) throw std::runtime_error(inPath + " has no audio channels");
  if (input.channels.size() > 2) {
    std::fprintf(stderr, "tessary: note: %s has %zu channels; rendering the first two\n", inPath.c_str(),
                 input.channels.size());
    // Must follow the note above, which prints the original channel count.
    input.channels.resize(2);
  }

  SessionSetup setup;
  // The session runs at the input file's own rate; this command does not use the rate in the
  // options.
  setup.sampleRate = input.sampleRate;
  const RenderTimer timer;
  std::unique_ptr<PluginHost> plugin = openReadyPlugin(options, setup);
  Audio output;
  {
    // The inner scope destroys the bar, and so clears its line, before anything below prints. The
    // callback holds a reference to the bar, which is declared before the render options and so
    // outlives them.
    ProgressBar bar("rendering");
    RenderOptions render;
    render.blockSize = options.blockSize;
    render.progress = [&bar](double done) { bar.update(done); };
    output = renderThrough(*plugin, input, render);
  }
  if (!options.saveStatePath.empty()) saveStateFile(*plugin, options.saveStatePath);
  const size_t clipped = writeAudioFile(outPath, output);

  const double seconds = double(input.frames()) / input.sampleRate;
  // Counts on an output no shorter than the input: 480000 frames in and 576000 out at 48000 Hz
  // give 2.00 s of tail.
  const double tail = double(output.frames() - input.frames()) / input.sampleRate;
  std::printf("%s: %.2f s of %s at %.0f Hz, %.2f s of tail, peak %.1f dBFS\n", outPath.c_str(), seconds,
              inPath.c_str(), input.sampleRate, tail, peakDbfs(output));
  std::printf("%s\n", timer.report(seconds + tail).c_str());
  // Clipping only warns; the command still returns 0.
  if (clipped > 0) {
    std::fprintf(stderr, "tessary: warning: %zu samples clipped in %s (use .wav for float)\n", clipped,
                 outPath.c_str());
  }
  return 0;
}

}  // namespace tessary
