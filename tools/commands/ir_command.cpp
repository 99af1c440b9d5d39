// `tessary ir OUT.wav [--plot FILE.svg]`: the wet impulse response and its decay time.

#include <cstdio>
#include <stdexcept>

#include "tools/audio/impulse_response.h"
#include "tools/charts/svg_charts.h"
#include "tools/commands/commands.h"
#include "tools/session/plugin_setup.h"
#include "tools/session/render_loop.h"
#include "tools/session/session.h"

namespace tessary {

namespace {

// The waveform panel takes y 50 to 270 and the decay panel y 290 to 540 of a 560-high sheet, so
// changing one height means moving the other panel too.
void plotImpulseResponse(const std::string& path, const ImpulseResponse& response, const std::string& title) {
  SvgWriter svg(900, 560);
  svg.text(20, 30, title, 18, "start", "#111", true);
  drawWaveformChart(svg, {20, 50, 860, 220}, response.audio, "Impulse response");
  DecaySeries series;
  series.curveDb = response.curveDb;
  series.sampleRate = response.audio.sampleRate;
  series.color = seriesColor(0);
  series.label = "RT60 " + decayText(response.decay);
  series.fit = drawnFit(response.decay);
  // The last argument is the response's length in seconds, so the time axis can cover the whole
  // response even when the fitted line covers only part of it.
  drawDecayChart(svg, {20, 290, 860, 250}, {series}, "Energy decay curve (dB)",
                 double(response.audio.frames()) / response.audio.sampleRate);
  writeTextFile(path, svg.finish());
}

// Words one fit for the T20 or T30 line of the output. An absent fit becomes a reason instead of a
// number, so the caller can print both lines unconditionally.
std::string fitText(const std::optional<DecayFit>& fit) {
  if (!fit) return "n/a (the response does not fall far enough)";
  char text[96];
  std::snprintf(text, sizeof text, "%.3f s (fit from %.3f s to %.3f s)", fit->rt60Seconds, fit->fromSeconds,
                fit->toSeconds);
  return text;
}

// The decay time, or why there is none worth giving.
std::string rt60Text(const DecayTime& decay) {
  const std::optional<DecayFit>& fit = decay.best();
  // The plain decay text serves both when there is no fit and when the decay is exponential. Past
  // this line a fit exists, so it can be dereferenced below.
  if (!fit || decay.exponential()) return decayText(decay);
  char text[160];
  // When the curve itself gets to -60 dB, the two times show how far the straight line misleads;
  // otherwise the rms distance from the line is all there is to give.
  if (decay.sixtyDownSeconds) {
    std::snprintf(text, sizeof text,
                  "not exponential: the %s line reaches -60 dB at %.2f s, the curve at %.2f s",
                  decay.t30 ? "T30" : "T20", fit->sixtyDownSeconds, *decay.sixtyDownSeconds);
  } else {
    std::snprintf(text, sizeof text, "not exponential: the curve lies %.1f dB (rms) off the %s line",
                  fit->residualDb, decay.t30 ? "T30" : "T20");
  }
  return text;
}

}  // namespace

int runImpulseResponse(const Options& options) {
  const std::string& outPath = options.files[0];
  // Refused before the plug-in is opened: the plot is written after the audio and would replace
  // it.
  if (!options.plotPath.empty() && options.plotPath == outPath) {
    throw std::runtime_error("the plot and the impulse response cannot share " + outPath);
  }
  SessionSetup setup;
  setup.sampleRate = options.sampleRate;
  setup.wetOnly = true;
  const RenderTimer timer;
  std::unique_ptr<PluginHost> plugin = openReadyPlugin(options, setup);
  const ImpulseResponse response = measureImpulseResponse(*plugin, options.sampleRate, options.blockSize);
  // Saved only once the measurement is done, so a measurement that throws leaves neither a state
  // file nor an audio file.
  if (!options.saveStatePath.empty()) saveStateFile(*plugin, options.saveStatePath);
  writeAudioFile(outPath, response.audio);

  // The program name joins the title only when the plug-in has more than one program and the name
  // is not empty, as in Effect - "Hall".
  const std::string program = plugin->numPrograms() > 1 ? plugin->programName() : "";
  const std::string title = plugin->effectName() + (program.empty() ? "" : " - \"" + program + "\"");
  std::printf("%s: %.3f s at %.0f Hz, %s\n", outPath.c_str(),
              double(response.audio.frames()) / options.sampleRate, options.sampleRate, title.c_str());
  // The strings behind these c_str() calls are temporaries that live until the end of the whole
  // printf statement, so the pointers must not be stored for later use.
  std::printf("T20  %s\nT30  %s\nRT60 %s\n-60 dB at %s on the energy decay curve\n",
              fitText(response.decay.t20).c_str(), fitText(response.decay.t30).c_str(),
              rt60Text(response.decay).c_str(), sixtyDownText(response.decay).c_str());
  std::printf("%s\n", timer.report(double(response.audio.frames()) / options.sampleRate).c_str());
  if (!options.plotPath.empty()) {
    plotImpulseResponse(options.plotPath, response, title + " - RT60 " + decayText(response.decay));
    std::printf("plot: %s\n", options.plotPath.c_str());
  }
  return 0;
}

}  // namespace tessary
