/*
 * Draws a waveform envelope and a decay chart as SVG shapes. Both charts get their frame, title
 * and time axis from plotArea and then map data into the rectangle it returns, sampling about one
 * column per unit of width. SVG y grows downwards, so higher levels mean smaller y values. Shapes
 * are emitted from back to front: the grid first, then the data, and the decay legend last.
 */
#include "tools/charts/svg_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessary {

namespace {

constexpr double kFloorDb = -90.0;
constexpr double kTitleSpace = 18.0;
constexpr double kAxisSpace = 16.0;
const std::string kGrid = "#e4e4e4";
const std::string kFrame = "#999999";

std::string format(const char* pattern, double value) {
  char buffer[32];
  // snprintf cuts off anything beyond 31 characters; the pattern must take exactly one double.
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

// A step of 1, 2 or 5 times a power of ten giving at most about eight ticks.
double tickStep(double span) {
  // The span must be positive for the logarithm. A span of 3 s gives raw 0.375 and power 0.1; 0.1
  // and 0.2 are too small, so the step is 0.5.
  const double raw = span / 8.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power >= raw) return factor * power;
  }
  return 10.0 * power;
}

// The plotting area inside the box, below the title and above the time axis.
Box plotArea(SvgWriter& svg, Box box, const std::string& title, double seconds) {
  svg.text(box.x, box.y + 13.0, title, 13.0, "start", "#222", true);
  const Box area{box.x, box.y + kTitleSpace, box.width, box.height - kTitleSpace - kAxisSpace};
  svg.rect(area.x, area.y, area.width, area.height, "#fafafa", kFrame);
  if (seconds > 0.0) {
    const double step = tickStep(seconds);
    // Multiplying the tick number avoids accumulated rounding, and the tiny slack keeps a tick
    // that falls exactly on the end.
    for (int tick = 0; tick * step <= seconds * (1.0 + 1e-9); ++tick) {
      const double t = tick * step;
      const double x = area.x + area.width * t / seconds;
      svg.line(x, area.y, x, area.y + area.height, kGrid);
      // The decimals follow the step so that neighbouring labels differ: a step of 0.5 prints "1.5
      // s", one of 0.002 prints "2.0 ms".
      const std::string label = step >= 1.0    ? format("%.0f s", t)
                                : step >= 0.1  ? format("%.1f s", t)
                                : step >= 0.01 ? format("%.2f s", t)
                                               : format("%.1f ms", t * 1000.0);
      // Labels at the edges stay inside the box, clear of the chart beside it.
      const char* anchor = tick == 0 ? "start" : x > area.x + area.width - 20.0 ? "end" : "middle";
      svg.text(x, area.y + area.height + 12.0, label, 9.0, anchor, "#666");
    }
  }
  return area;
}

}  // namespace

const std::string& seriesColor(size_t index) {
  static const std::vector<std::string> kColors = {"#1f77b4", "#d62728", "#2ca02c",
                                                   "#9467bd", "#ff7f0e", "#17becf"};
  // Colours repeat after the sixth series: index 6 gets the first one again.
  return kColors[index % kColors.size()];
}

void drawWaveformChart(SvgWriter& svg, Box box, const Audio& audio, const std::string& title,
                       double seconds) {
  const size_t frames = audio.frames();
  if (seconds <= 0.0) seconds = double(frames) / audio.sampleRate;
  float peak = 0.0f;
  for (const auto& channel : audio.channels) {
    for (float sample : channel) peak = std::max(peak, std::fabs(sample));
  }
  const std::string label =
      peak > 0.0f ? format("peak %.1f dBFS", 20.0 * std::log10(double(peak))) : "silent";
  const Box area = plotArea(svg, box, title + "  (" + label + ")", seconds);
  const double middle = area.y + area.height / 2.0;
  svg.line(area.x, middle, area.x + area.width, middle, kGrid);
  // Silent or empty audio still gets its frame, title and centre line; going on would divide by a
  // zero peak.
  if (frames == 0 || peak <= 0.0f || seconds <= 0.0) return;

  const std::string kChannelColors[2] = {"#1f77b4", "#ff7f0e"};
  const int columns = std::max(1, int(area.width));
  // Four seconds at 48000 Hz across 600 columns make 320 frames per column.
  const double framesPerColumn = seconds * audio.sampleRate / columns;
  for (size_t c = 0; c < std::min<size_t>(audio.channels.size(), 2); ++c) {
    const std::vector<float>& channel = audio.channels[c];
    std::vector<Point> upper, lower;
    for (int column = 0; column < columns; ++column) {
      const size_t begin = size_t(column * framesPerColumn);
      // The extra frame gives a column at least one sample even when there are fewer frames than
      // columns; otherwise it only overlaps the next column by one.
      const size_t end = std::min(channel.size(), size_t((column + 1) * framesPerColumn) + 1);
      // The audio ends before the time axis does, so the remaining columns stay blank.
      if (begin >= end) break;
      const auto [low, high] =
          std::minmax_element(channel.begin() + std::ptrdiff_t(begin), channel.begin() + std::ptrdiff_t(end));
      const double x = area.x + column + 0.5;
      // The factor 0.48 instead of 0.5 leaves 2 % of the height free above and below the loudest
      // sample.
      upper.push_back({x, middle - *high / peak * area.height * 0.48});
      lower.push_back({x, middle - *low / peak * area.height * 0.48});
    }
    // The lower edge is appended right to left, so the outline runs along the top and back
    // underneath; in forward order it would cross itself.
    upper.insert(upper.end(), lower.rbegin(), lower.rend());
    svg.polygon(upper, kChannelColors[c], 0.55);
  }
}

void drawDecayChart(SvgWriter& svg, Box box, const std::vector<DecaySeries>& series, const std::string& title,
                    double seconds) {
  if (seconds <= 0.0) {
    // Without a given length, the longest curve sets the axis; if all are empty, one second keeps
    // the divisions below valid.
    for (const DecaySeries& s : series) seconds = std::max(seconds, double(s.curveDb.size()) / s.sampleRate);
  }
  if (seconds <= 0.0) seconds = 1.0;
  const Box area = plotArea(svg, box, title, seconds);
  // 0 dB maps to the top, -45 dB to the middle and -90 dB to the bottom; levels outside are held
  // at the edge.
  auto toY = [&](double db) { return area.y + area.height * std::clamp(db, kFloorDb, 0.0) / kFloorDb; };
  for (double db = 0.0; db >= kFloorDb; db -= 10.0) {
    svg.line(area.x, toY(db), area.x + area.width, toY(db), kGrid);
    // The label sits below its grid line, so one at the floor would run into the time axis.
    if (db > kFloorDb) svg.text(area.x + 3.0, toY(db) + 9.0, format("%.0f dB", db), 8.0, "start", "#888");
  }
  const int columns = std::max(1, int(area.width));
  for (const DecaySeries& s : series) {
    std::vector<Point> points;
    // One point more than there are columns, so a long enough curve reaches the right edge.
    for (int column = 0; column <= columns; ++column) {
      const size_t at = size_t(seconds * s.sampleRate * column / columns);
      // Stopping instead of skipping is enough because a backward energy sum never rises again
      // once it is below the floor.
      if (at >= s.curveDb.size() || !std::isfinite(s.curveDb[at]) || s.curveDb[at] < kFloorDb) break;
      points.push_back({area.x + column, toY(s.curveDb[at])});
    }
    svg.polyline(points, s.color, 1.6);
    if (s.fit) {
      // The fitted line from 0 dB-ish down to -60 dB, where the decay time is read.
      const double end = std::min(seconds, (-60.0 - s.fit->interceptDb) / s.fit->slopeDbPerSecond);
      svg.line(area.x, toY(s.fit->interceptDb), area.x + area.width * end / seconds,
               toY(s.fit->interceptDb + s.fit->slopeDbPerSecond * end), s.color, 1.0, "5,4");
    }
  }
  // The legend sits bottom left, below where decay curves start.
  size_t labelled = 0;
  for (const DecaySeries& s : series) labelled += s.label.empty() ? 0 : 1;
  // The start moves up 14 units per label: with three, the baselines lie 38, 24 and 10 above the
  // bottom edge. The count must skip the same unlabelled series as the loop below.
  double legendY = area.y + area.height - 14.0 * double(labelled) + 4.0;
  const double legendX = area.x + std::min(60.0, area.width * 0.1);
  for (const DecaySeries& s : series) {
    if (s.label.empty()) continue;
    svg.line(legendX, legendY - 4.0, legendX + 18.0, legendY - 4.0, s.color, 2.5);
    svg.text(legendX + 24.0, legendY, s.label, 10.0, "start", "#333");
    legendY += 14.0;
  }
}

}  // namespace tessary
