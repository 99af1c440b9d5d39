// `tessary demo`: a made-up dry input through every factory program, one WAV per
// program, and one SVG page comparing them.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tools/audio/demo_input.h"
#include "tools/audio/impulse_response.h"
#include "tools/charts/svg_charts.h"
#include "tools/commands/commands.h"
#include "tools/commands/progress_bar.h"
#include "tools/session/plugin_setup.h"
#include "tools/session/render_loop.h"
#include "tools/session/session.h"

namespace tessary {

namespace {

// The input, each plug-in session and each impulse response run at this one rate, which is why
// runDemo can add their frame counts and divide once to get seconds.
constexpr double kDemoRate = 48000.0;
// Demo files are for listening: an output above full scale is lowered to this
// peak, so a player does not clip it (the table says so).
constexpr double kListeningPeakDb = -1.0;

// output holds the samples as written to the file, after any lowering, while peakDb was measured
// before it. The peak of the file is therefore peakDb + loweredDb.
struct ProgramResult {
  std::string name;
  std::string fileName;
  Audio output;
  double peakDb = 0.0;     // as the plug-in gave it
  double loweredDb = 0.0;  // applied to the file, 0 or negative
  ImpulseResponse response;
};

// "Neo Tokyo" as program 0 becomes "0-neo-tokyo".
std::string fileStem(int32_t index, const std::string& name) {
  // The index keeps file names apart when two programs share a name, or when a name has no letters
  // or digits and leaves only "3-".
  std::string stem = std::to_string(index) + "-";
  bool dash = false;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      // A run of other characters only sets the flag, and the dash is written once a further
      // letter or digit arrives. "Big  Hall!" as program 3 thus becomes "3-big-hall", with one
      // dash inside and none at the end. The test on back() stops a second dash after the index
      // when the name itself starts with a symbol.
      if (dash && stem.back() != '-') stem += '-';
      stem += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      dash = false;
    } else {
      dash = true;
    }
  }
  return stem;
}

double lengthSeconds(const Audio& audio) { return double(audio.frames()) / audio.sampleRate; }

std::string comparisonPage(const std::string& title, const Audio& input,
                           const std::vector<ProgramResult>& results) {
  constexpr double kWidth = 1000, kRow = 150, kTop = 60;
  // The longest output and the longest impulse response set two shared time axes, so lengths can
  // be compared by eye from row to row. The dry input counts towards the first, since its chart
  // uses that axis too.
  double outputSeconds = lengthSeconds(input), irSeconds = 0.0;
  for (const ProgramResult& r : results) {
    outputSeconds = std::max(outputSeconds, lengthSeconds(r.output));
    irSeconds = std::max(irSeconds, lengthSeconds(r.response.audio));
  }
  // Title band, input row, one row per program, then 300 for the joint decay chart: with 8
  // programs 60 + 150 + 1200 + 300 = 1710. The last chart starts 10 below the rows and is 270
  // high, which leaves 20 at the bottom.
  const double height = kTop + kRow + kRow * double(results.size()) + 300;
  SvgWriter svg(kWidth, height);
  svg.text(20, 32, title, 20, "start", "#111", true);
  svg.text(20, 50, "dry input, then per program: output, impulse response (wet only) and its energy decay",
           11, "start", "#555");
  drawWaveformChart(svg, {20, kTop, 440, kRow - 14}, input, "Dry input", outputSeconds);
  double y = kTop + kRow;
  std::vector<DecaySeries> all;
  for (size_t i = 0; i < results.size(); ++i, y += kRow) {
    const ProgramResult& r = results[i];
    drawWaveformChart(svg, {20, y, 440, kRow - 14}, r.output, r.name + " - output", outputSeconds);
    drawWaveformChart(svg, {475, y, 250, kRow - 14}, r.response.audio, "IR", irSeconds);
    DecaySeries series;
    series.curveDb = r.response.curveDb;
    series.sampleRate = r.response.audio.sampleRate;
    series.color = seriesColor(i);
    series.fit = drawnFit(r.response.decay);
    series.label = "RT60 " + decayText(r.response.decay);
    drawDecayChart(svg, {740, y, 240, kRow - 14}, {series},
                   "decay: -60 dB at " + sixtyDownText(r.response.decay), irSeconds);
    // The row's own chart is drawn by now, so the same series can be relabelled for the joint
    // chart, where a curve needs its program name and keeps its colour.
    series.label = r.name + ": -60 dB at " + sixtyDownText(r.response.decay);
    series.fit.reset();  // the fitted lines would hide the curves side by side
    all.push_back(std::move(series));
  }
  // The loop has moved y one row past the last program, which is where the joint chart belongs.
  drawDecayChart(svg, {20, y + 10, 960, 270}, all, "Energy decay of every program (dB)", irSeconds);
  return svg.finish();
}

}  // namespace

int runDemo(const Options& options) {
  const double seconds = options.seconds > 0.0 ? options.seconds : kDemoSeconds;
  std::error_code error;
  // A folder that already exists is no error here, so a second run into the same place overwrites
  // files of the same name.
  std::filesystem::create_directories(options.outDir, error);
  if (error) throw std::runtime_error("cannot make folder " + options.outDir + ": " + error.message());

  const Audio input = makeDemoInput(kDemoRate, seconds);
  writeAudioFile(options.outDir + "/input.wav", input);

  // A fresh instance per program, each made ready like a render; the first tells
  // how many programs there are.
  const RenderTimer timer;
  double renderedSeconds = 0.0;
  std::vector<ProgramResult> results;
  std::string effectName;
  // A starting value of 1 lets the loop open the first plug-in, which then supplies the real
  // count.
  int32_t programs = 1;
  for (int32_t program = 0; program < programs; ++program) {
    SessionSetup setup;
    setup.sampleRate = kDemoRate;
    setup.program = program;
    std::unique_ptr<PluginHost> plugin = openReadyPlugin(options, setup);
    programs = plugin->numPrograms();
    effectName = plugin->effectName();
    ProgressBar bar("program " + std::to_string(program + 1) + "/" + std::to_string(programs));
    ProgramResult result;
    result.name = plugin->programNameIndexed(program);
    result.fileName = fileStem(program, result.name) + ".wav";
    RenderOptions render;
    render.blockSize = options.blockSize;
    // The render fills the first 80 % of the bar and the impulse response accounts for the rest,
    // so the bar does not look finished while the measurement is still running.
    render.progress = [&bar](double done) { bar.update(done * 0.8); };
    result.output = renderThrough(*plugin, input, render);
    result.peakDb = peakDbfs(result.output);
    // Only an output above 0 dBFS is touched; one peaking at -0.5 stays as it is, though that is
    // above the listening peak. A peak of +2 dBFS gives loweredDb = -1 - 2 = -3 and a gain of
    // 10^(-3/20), about 0.708, applied to all channels alike so their balance holds.
    if (result.peakDb > 0.0) {
      result.loweredDb = kListeningPeakDb - result.peakDb;
      const float gain = float(std::pow(10.0, result.loweredDb / 20.0));
      for (auto& channel : result.output.channels) {
        for (float& sample : channel) sample *= gain;
      }
    }
    writeAudioFile(options.outDir + "/" + result.fileName, result.output);

    // This has to follow the render above, which should be heard with the program's own mix. The
    // change does not reach the next program, because each one opens a new instance. A plug-in
    // without such a parameter is measured as it stands.
    const int32_t mix = findParameter(*plugin, "Mix");
    if (mix >= 0) plugin->setParameterText(mix, "100");  // the impulse response is wet only
    result.response = measureImpulseResponse(*plugin, kDemoRate, options.blockSize);
    // Both passes are counted because the timer has been running through both; leaving one out
    // would make the reported speed too low.
    renderedSeconds += (double(result.output.frames()) + double(result.response.audio.frames())) / kDemoRate;
    bar.update(1.0);
    results.push_back(std::move(result));
  }
  const std::string page = options.outDir + "/demo.svg";
  writeTextFile(page, comparisonPage(effectName + " factory programs", input, results));

  std::printf("%-3s %-16s %-10s %-22s %-8s %-11s %s\n", "#", "program", "-60 dB at", "RT60 (line fit)",
              "length", "peak", "file");
  bool lowered = false;
  for (size_t i = 0; i < results.size(); ++i) {
    const ProgramResult& r = results[i];
    char length[16], peak[24];
    std::snprintf(length, sizeof length, "%.2f s", lengthSeconds(r.output));
    // The table shows the peak before lowering, and the star ties it to the footnote: "+2.0 dBFS*"
    // belongs to a file that now peaks at -1.
    std::snprintf(peak, sizeof peak, "%+.1f dBFS%s", r.peakDb, r.loweredDb < 0.0 ? "*" : "");
    lowered = lowered || r.loweredDb < 0.0;
    std::printf("%-3zu %-16s %-10s %-22s %-8s %-11s %s/%s\n", i, r.name.c_str(),
                sixtyDownText(r.response.decay).c_str(), decayText(r.response.decay).c_str(), length, peak,
                options.outDir.c_str(), r.fileName.c_str());
  }
  if (lowered) {
    std::printf("* above full scale: the file is lowered to a peak of %.0f dBFS for listening\n",
                kListeningPeakDb);
  }
  std::printf("dry input: %s/input.wav; comparison: %s\n", options.outDir.c_str(), page.c_str());
  std::printf("%s (renders and impulse responses)\n", timer.report(renderedSeconds).c_str());
  return 0;
}

}  // namespace tessary
