/*
 * Pushes a whole recording through the plug-in block by block and returns it in stereo with the
 * plug-in's delay removed. A single counter of frames fed drives the loop: input position, output
 * position and the stop test are all derived from it. Once the input is used up, silence is fed
 * until the tail has faded or its budget is spent.
 */
#include "tools/session/render_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessary {

Audio renderThrough(PluginHost& plugin, const Audio& input, const RenderOptions& options) {
  const size_t block = static_cast<size_t>(options.blockSize);
  const size_t inputFrames = input.frames();
  const size_t latency = static_cast<size_t>(std::max(plugin.effect()->initialDelay, 0));
  size_t tailBudget = 0;
  if (options.appendTail) {
    const int32_t tail = plugin.tailSize();
    // VST 2.4: 0 is "not known", 1 is "no tail".
    tailBudget = tail == 0   ? static_cast<size_t>(kUnknownTailSeconds * input.sampleRate)
                 : tail == 1 ? 0
                             : static_cast<size_t>(std::max(tail, 0));
  }
  // Never longer than the tail budget and at least one frame.
  const size_t quietFrames =
      std::min(static_cast<size_t>(kTailQuietSeconds * input.sampleRate), std::max<size_t>(tailBudget, 1));
  // Converts decibels to linear amplitude; a floor of -60 dB, for example, would be 0.001.
  const float floor = static_cast<float>(std::pow(10.0, kTailFloorDb / 20.0));
  const size_t maxFrames = inputFrames + tailBudget;

  Audio output;
  output.sampleRate = input.sampleRate;
  output.channels.assign(2, {});
  output.channels[0].reserve(inputFrames + latency);
  output.channels[1].reserve(inputFrames + latency);

  const std::vector<float>& left = input.channels.at(0);
  // Mono input feeds both sides of the plug-in.
  const std::vector<float>& right = input.channels.size() > 1 ? input.channels[1] : left;
  std::vector<float> in(2 * block), out(2 * block);
  float* inputs[2] = {in.data(), in.data() + block};
  float* outputs[2] = {out.data(), out.data() + block};

  size_t fed = 0;       // input frames handed to the plug-in, latency padding included
  size_t lastLoud = 0;  // one past the last output frame above the floor
  size_t reported = 0;
  while (true) {
    // With latency 100 and blocks of 64, two blocks make fed 128 and produced 28: the first block
    // yields nothing and the second loses its first 36 frames.
    const size_t produced = fed > latency ? fed - latency : 0;
    if (produced >= inputFrames) {
      // Quiet is counted from the input's end at the earliest, so silence at the end of the
      // recording does not shorten the tail.
      if (produced >= maxFrames || produced - std::max(lastLoud, inputFrames) >= quietFrames) break;
    }
    for (size_t i = 0; i < block; ++i) {
      const size_t at = fed + i;
      in[i] = at < inputFrames ? left[at] : 0.0f;
      in[block + i] = at < inputFrames ? right[at] : 0.0f;
    }
    std::fill(out.begin(), out.end(), 0.0f);
    plugin.process(inputs, outputs, options.blockSize);
    for (size_t i = 0; i < block; ++i, ++fed) {
      if (fed < latency) continue;  // the plug-in's delay, not part of the signal
      const size_t at = fed - latency;
      // Leaves fed at latency + maxFrames, so the stop test at the top of the loop ends the render
      // next.
      if (at >= maxFrames) break;
      output.channels[0].push_back(out[i]);
      output.channels[1].push_back(out[block + i]);
      if (std::fabs(out[i]) >= floor || std::fabs(out[block + i]) >= floor) lastLoud = at + 1;
    }
    if (options.progress && fed - reported >= 16384) {
      reported = fed;
      const double done = double(std::min(fed, inputFrames)) / double(std::max<size_t>(inputFrames, 1));
      options.progress(std::min(done, 1.0));
    }
  }
  // Cuts the tail after its last loud frame but keeps the full input length, even when the end is
  // silent.
  const size_t keep = std::max(inputFrames, std::min(lastLoud, output.channels[0].size()));
  output.channels[0].resize(keep);
  output.channels[1].resize(keep);
  if (options.progress) options.progress(1.0);
  return output;
}

RenderTimer::RenderTimer() : start_(std::chrono::steady_clock::now()) {}

std::string RenderTimer::report(double audioSeconds) const {
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char text[80];
  // Guards the division: 60 s of audio in 2 s reads "30x real time", and a zero reading leaves the
  // ratio out.
  if (took > 0.0)
    std::snprintf(text, sizeof text, "rendered in %.2f s, %.0fx real time", took, audioSeconds / took);
  else
    std::snprintf(text, sizeof text, "rendered in %.2f s", took);
  return text;
}

}  // namespace tessary
