#pragma once
// A small effect on the framework that records what the framework calls, for tests
// of the framework's own behaviour behind the effect record.

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "vst/effect_face.h"

namespace tessary::test {

struct ProbePlugin : mpc::Plugin {
  ProbePlugin() { describe(kProperties); }

  // For tests of effects unlike Tessary: a synth, one that takes or sends MIDI.
  void describeMidi(bool isSynth, bool receivesMidi, bool sendsMidi) {
    mpc::PluginProperties properties = kProperties;
    properties.isSynth = isSynth;
    properties.receivesMidi = receivesMidi;
    properties.sendsMidi = sendsMidi;
    describe(properties);
  }
  static constexpr mpc::PluginProperties kProperties{
      .effectName = "Probe", .vendorName = "Probe Vendor", .uniqueId = 0x50524F42, .vendorVersion = 7};

  void prepare(double rate, int32_t maximumBlock) override {
    if (whilePreparing) whilePreparing();
    prepareCalls.push_back({rate, maximumBlock});
  }
  void reset() override {
    if (whileResetting) whileResetting();
    ++resetCalls;
  }
  using mpc::Plugin::process;
  void process(const mpc::ProcessData& data) override {
    ++processCalls;
    last = data;
    lastTime = *data.time;
    last.time = nullptr;  // the face's record lives for the call only
    events.assign(data.events, data.events + data.eventCount);
    firstOutputSample.clear();
    for (int32_t c = 0; c < data.outputCount; ++c)
      firstOutputSample.push_back(data.outputs && data.outputs[c] ? data.outputs[c][0] : NAN);
    // Whether flush-to-zero is on: a denormal product flushes to 0.
    volatile float tiny = 1e-30f;
    volatile float scale = 1e-10f;
    flushedDenormal = tiny * scale == 0.0f;
    for (const mpc::MidiMessage& message : toSend) sendMidi(message);
    if (whileProcessing) whileProcessing();
    if (throwInProcess) throw std::runtime_error("process failed");
  }
  void parameterChanged(int32_t index, float plain) override { changes.push_back({index, plain}); }
  void writeExtraState(std::vector<uint8_t>& out) override { out = extraOut; }
  void readExtraState(const uint8_t* bytes, uint32_t size) override {
    extraIn.assign(bytes, bytes + size);
    ++extraReads;
  }
  bool formatValue(int32_t index, std::string& text, float plain) override {
    if (index != formattedIndex) return false;
    text = "custom " + std::to_string(static_cast<int>(plain));
    return true;
  }

  struct Prepare {
    double rate;
    int32_t block;
  };
  struct Change {
    int32_t index;
    float plain;
  };
  std::vector<Prepare> prepareCalls;
  int resetCalls = 0;
  int processCalls = 0;
  mpc::ProcessData last;
  mpc::HostTime lastTime;
  std::vector<mpc::MidiMessage> events;
  std::vector<float> firstOutputSample;
  bool flushedDenormal = false;
  std::vector<mpc::MidiMessage> toSend;
  bool throwInProcess = false;
  // Run inside prepare, reset and process: tests hold a call there to see what
  // another thread may do meanwhile.
  std::function<void()> whilePreparing;
  std::function<void()> whileResetting;
  std::function<void()> whileProcessing;
  std::vector<Change> changes;
  std::vector<uint8_t> extraOut;
  std::vector<uint8_t> extraIn;
  int extraReads = 0;
  int32_t formattedIndex = -1;
};

}  // namespace tessary::test
