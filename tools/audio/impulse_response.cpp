/*
 * Sends a single-sample impulse through a plug-in, derives the decay curve and times from the
 * output, and words the results for display. The text and drawing helpers rely on the same
 * exponential() verdict, so a rejected fit is neither printed as a time nor drawn.
 */
#include "tools/audio/impulse_response.h"

#include <cstdio>

#include "tools/session/render_loop.h"
#include "tools/session/session.h"

namespace tessary {

ImpulseResponse measureImpulseResponse(PluginHost& plugin, double sampleRate, int32_t blockSize) {
  restartSignal(plugin);
  Audio impulse;
  impulse.sampleRate = sampleRate;
  // One frame of 1.0 in both channels; all later output is the plug-in's own response.
  impulse.channels.assign(2, std::vector<float>(1, 1.0f));
  RenderOptions render;
  render.blockSize = blockSize;
  ImpulseResponse response;
  response.audio = renderThrough(plugin, impulse, render);
  response.curveDb = energyDecayCurve(response.audio.channels);
  response.decay = estimateDecay(response.curveDb, sampleRate);
  return response;
}

std::string decayText(const DecayTime& decay) {
  char text[48];
  // exponential() is also false without any fit, so best() is tested first to let that case reach
  // "n/a".
  if (decay.best() && !decay.exponential()) return "not exponential";
  if (decay.t30) {
    std::snprintf(text, sizeof text, "%.2f s (T30%s)", decay.t30->rt60Seconds,
                  decay.curved() ? ", curved" : "");
  } else if (decay.t20) {
    std::snprintf(text, sizeof text, "%.2f s (T20)", decay.t20->rt60Seconds);
  } else {
    return "n/a";
  }
  return text;
}

std::optional<DecayFit> drawnFit(const DecayTime& decay) {
  // Passing this test implies that best() holds a fit.
  if (!decay.exponential()) return std::nullopt;
  return decay.best();
}

std::string sixtyDownText(const DecayTime& decay) {
  if (!decay.sixtyDownSeconds) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", *decay.sixtyDownSeconds);
  return text;
}

}  // namespace tessary
