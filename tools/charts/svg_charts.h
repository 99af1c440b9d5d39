#pragma once
// The two charts the tool draws: a waveform overview and energy decay curves in dB.

#include <optional>
#include <string>
#include <vector>

#include "tools/audio/audio_file.h"
#include "tools/audio/decay_analysis.h"
#include "tools/charts/svg_writer.h"

namespace tessary {

struct Box {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// Min/max envelope of each channel (left blue, right orange), scaled to the peak.
// `seconds` is the length of the time axis (0: the audio's own length).
void drawWaveformChart(SvgWriter& svg, Box box, const Audio& audio, const std::string& title,
                       double seconds = 0.0);

struct DecaySeries {
  std::vector<double> curveDb;  // energyDecayCurve
  double sampleRate = 48000.0;
  std::string color;
  std::string label;
  std::optional<DecayFit> fit;  // drawn dashed when present
};

// Energy decay curves from 0 down to -90 dB against time.
void drawDecayChart(SvgWriter& svg, Box box, const std::vector<DecaySeries>& series, const std::string& title,
                    double seconds = 0.0);

// Colours for series drawn side by side.
const std::string& seriesColor(size_t index);

}  // namespace tessary
