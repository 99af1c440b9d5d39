#include "effect/tessary.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "effect/factory_programs.h"
#include "effect/parameter_layout.h"
#include "effect/parameter_table.h"
#include "engine/engine_constants.h"
#include "engine/silence.h"
#include "irprep/slot_display.h"
#include "irprep/slot_id_block.h"
#include "irprep/wav_reader.h"
#include "irprep/worker.h"
#include "plugin/log.h"

namespace tessary {

namespace {

constexpr int32_t kUniqueId = 0x5451524E;  // 'TQRN'
constexpr int32_t kVendorVersion = 1000;
// The longest IR (144000 samples) plus one long-stage frame of 2048.
constexpr int32_t kTailSamples = kReportedTail;
static_assert(kTailSamples == 146048);

}  // namespace

Tessary::Tessary() : Tessary(&buildWorkerLibrary) {}

Tessary::Tessary(LibraryBuilder buildLibrary, SlotLoader loadSlot, std::chrono::milliseconds settleBound)
    : settleBound_(settleBound) {
  describe({.effectName = "Tessary",
            .vendorName = "BRAVELUND",
            .uniqueId = kUniqueId,
            .vendorVersion = kVendorVersion,
            .isSynth = false,
            .numInputs = 2,
            .numOutputs = 2,
            .receivesMidi = false,
            .sendsMidi = false,
            .initialDelay = 0,
            .tailSize = kTailSamples});

  addTessaryParameters(*this);
  addFactoryPrograms(*this);
  // The engine (transforms, buffers, its silent IR) and the pool are built
  // at full size as members, before this body runs.
  // Last: if the thread cannot start, std::system_error ends construction, the
  // members built so far are released and the face's entry answers null.
  worker = std::thread(runWorker, WorkerLinks{slotParameters, library_, slots, preparedIrs,
                                              engine.pendingIr(), sharedSampleRate, pendingSlotIds,
                                              slotFiles_, workerSignal, buildLibrary, loadSlot});
}

Tessary::~Tessary() {
  workerSignal.requestStop();
  // Nothing may be freed while the worker runs; during the library scan this
  // waits for the scan to end.
  if (worker.joinable()) worker.join();
}

void Tessary::stopWorkerForTesting() {
  workerSignal.requestStop();
  if (worker.joinable()) worker.join();
}

void Tessary::prepare(double rate, int32_t) {
  handRateToWorker(rate);
  blockAdapter.setSampleRate(rate);
}

void Tessary::reset() {
  engine.reset();
  blockAdapter.snap(gainTarget(), mixTarget());
  heardSinceReset_ = false;
}

void Tessary::process(const mpc::ProcessData& data) {
  workerSignal.noteAudioCall();
  if (!heardSinceReset_) {
    playFromFirstSound(data);
    return;
  }
  if (data.renderMode == mpc::RenderMode::Offline) settleBeforeFrameBoundary(data.length);
  blockAdapter.process(engine, gainTarget(), mixTarget(),
                       {data.inputs, data.outputs, data.inputCount, data.outputCount, data.length});
}

void Tessary::playFromFirstSound(const mpc::ProcessData& data) {
  // Hosts run an effect on silence for as long as they like between its reset and
  // the audio (Ardour, before an export): were the engine's blocks and frames counted
  // from the reset, they would lie differently under the same audio from run to run,
  // and so would the rounding. Silence since the reset is silence out, whatever
  // the IR, so the effect is reset again at the first sound and the audio lies on
  // the same grid every time.
  const int32_t sound = firstSoundOf(data);
  writeSilence(data, sound);
  if (sound == data.length) return;
  // Offline, what changed during the silence is built before the reset takes its
  // IR, as it would be before a frame boundary.
  if (data.renderMode == mpc::RenderMode::Offline) settleChanges();
  reset();
  heardSinceReset_ = true;

  const int32_t length = data.length - sound;
  if (data.renderMode == mpc::RenderMode::Offline) settleBeforeFrameBoundary(length);
  // The rest of the block, for the two channels the adapter reads at most.
  std::array<const float*, 2> inputs{};
  std::array<float*, 2> outputs{};
  for (int c = 0; c < std::min(data.inputCount, 2) && data.inputs != nullptr; ++c)
    inputs[static_cast<std::size_t>(c)] = data.inputs[c] != nullptr ? data.inputs[c] + sound : nullptr;
  for (int c = 0; c < std::min(data.outputCount, 2) && data.outputs != nullptr; ++c)
    outputs[static_cast<std::size_t>(c)] = data.outputs[c] != nullptr ? data.outputs[c] + sound : nullptr;
  blockAdapter.process(
      engine, gainTarget(), mixTarget(),
      {data.inputs != nullptr ? inputs.data() : nullptr, data.outputs != nullptr ? outputs.data() : nullptr,
       data.inputCount, data.outputCount, length});
}

int32_t Tessary::firstSoundOf(const mpc::ProcessData& data) {
  // The channels the block adapter reads: a mono host's one input stands for both.
  int32_t first = data.length;
  for (int c = 0; c < std::min(data.inputCount, 2) && data.inputs != nullptr; ++c)
    if (const float* channel = data.inputs[c]; channel != nullptr) first = firstSound(channel, first);
  return first;
}

void Tessary::writeSilence(const mpc::ProcessData& data, int32_t length) {
  // Outputs the framework did not clear are the host's inputs, silent up to here.
  for (int c = 0; c < std::min(data.outputCount, 2) && data.outputs != nullptr; ++c)
    if (float* channel = data.outputs[c]; channel != nullptr) std::fill_n(channel, length, 0.0f);
}

void Tessary::writeExtraState(std::vector<uint8_t>& out) {
  out.clear();
  writeSlotIdBlock(slotIdsToSave(slotParameters, library_, pendingSlotIds), out);
}

void Tessary::readExtraState(const uint8_t* bytes, uint32_t size) {
  // A block that does not read whole changes nothing: the parameters decide.
  if (const auto block = readSlotIdBlock(bytes, size)) {
    pendingSlotIds.set(block->ids);
    noteWorkerChange();
  }
}

void Tessary::replacingState() {
  // Ids restored earlier and not yet resolved (the library still scanning) would
  // otherwise write their selections over the program's or the new state's.
  pendingSlotIds.clear();
}

void Tessary::stateReplaced() { workerSignal.wakeIfResting(); }

void Tessary::parameterChanged(int32_t index, float) {
  // Master and Mix act on the audio thread alone, and the worker's own overview
  // writes are results: neither is anything to build, and counting them would
  // wake an idle worker and hold offline renders at every frame boundary.
  if (index == kParamMaster || index == kParamMix || index >= kFirstWaveParam) return;
  noteWorkerChange();
}

void Tessary::noteWorkerChange() {
  workerSignal.noteChange();
  // Only a suspended effect knows that no audio thread is calling: the host promised
  // not to process. Otherwise the caller may be the audio thread, which must not wake
  // anyone; the worker finds the change at its next look while audio runs, or within
  // its rest. A program or chunk wakes it once it is whole (stateReplaced).
  if (isSuspended()) workerSignal.wakeIfResting();
}

void Tessary::settle() {
  // A rate the host set since the last prepare (which the audio thread runs at its
  // next block) is the one the IRs must be built for.
  handRateToWorker(sampleRate());
  if (awaitWorker() == Awaited::TimedOut)
    mpc::pluginLog("Tessary: IRs not ready after %d ms, playing on without them",
                   static_cast<int>(settleBound_.count()));
}

void Tessary::handRateToWorker(double rate) {
  if (sharedSampleRate.exchange(rate) != rate) workerSignal.noteChange();
}

Tessary::Awaited Tessary::awaitWorker() {
  uint64_t unanswered = unansweredRequest_.load(std::memory_order_acquire);
  if (unanswered != 0) {
    // The worker is still on the build a wait gave up on: waiting again would stack
    // bound on bound. A zero wait only asks whether a pass has answered it since.
    if (!workerSignal.awaitPass(unanswered, std::chrono::milliseconds(0))) return Awaited::NotAgain;
    unansweredRequest_.compare_exchange_strong(unanswered, 0, std::memory_order_acq_rel);
  }
  const uint64_t request = workerSignal.request();
  if (workerSignal.awaitPass(request, settleBound_)) return Awaited::Built;
  // Keep the newest request that ran out: answering it answers every older one.
  uint64_t seen = unansweredRequest_.load(std::memory_order_relaxed);
  while (seen < request &&
         !unansweredRequest_.compare_exchange_weak(seen, request, std::memory_order_acq_rel)) {
  }
  return Awaited::TimedOut;
}

void Tessary::settleBeforeFrameBoundary(int32_t length) {
  if (engine.samplesToFrameBoundary() <= length) settleChanges();
}

void Tessary::settleChanges() {
  const uint32_t changes = workerSignal.changeCount();
  if (changes == changesBuiltOffline) return;
  // After a timeout the render goes on as a live host would; waiting again at every
  // frame would only stall it.
  if (awaitWorker() == Awaited::TimedOut)
    mpc::pluginLog("Tessary: IRs not ready after %d ms, offline render goes on without them",
                   static_cast<int>(settleBound_.count()));
  changesBuiltOffline = changes;
}

SlotFileChoice Tessary::playingFile(int slot) const {
  SlotFileChoice choice = slotFiles_.chosen(slot);
  if (choice.path.empty() || !libraryReady(library_)) return choice;
  if (const IrEntry* entry = libraryEntryWithId(library_, choice.libraryId); entry && !entry->path.empty())
    choice.path = entry->path;
  else if (const IrEntry* at = libraryEntryAt(library_, choice.path))
    choice.libraryId = at->id;
  return choice;
}

bool Tessary::playsWaveFile(const std::string& path) {
  return WavStream().openFile(path) == WavProblem::None;
}

bool Tessary::formatValue(int32_t index, std::string& text, float plainValue) {
  if (index >= kFirstWaveParam) {
    text.clear();  // the overview is for drawing, not reading
    return true;
  }
  if (index < kFirstSlotParam) return false;
  return formatSlotValue(slotParameters, library_, (index - kFirstSlotParam) / kSlotParamCount,
                         (index - kFirstSlotParam) % kSlotParamCount, plainValue, text);
}

bool Tessary::parseValue(int32_t index, const std::string& text, float& plainValue) {
  if (index < kFirstSlotParam || index >= kFirstWaveParam) return false;
  return parseSlotValue(slotParameters, library_, (index - kFirstSlotParam) / kSlotParamCount,
                        (index - kFirstSlotParam) % kSlotParamCount, text, plainValue);
}

float Tessary::convertOnChange(ConvertedValue& seen, int32_t index, float (*convert)(float plain)) {
  const float normalised = normalisedValueOf(index);
  if (normalised != seen.normalised) {
    seen.normalised = normalised;
    seen.converted = convert(mpc::fromNormalised(parameters()[static_cast<std::size_t>(index)], normalised));
  }
  return seen.converted;
}

// "Master" in dB as a linear gain.
float Tessary::gainTarget() {
  return convertOnChange(gainSeen, kParamMaster, [](float db) { return std::pow(10.0f, 0.05f * db); });
}

// "Mix" in percent as the wet proportion.
float Tessary::mixTarget() {
  return convertOnChange(mixSeen, kParamMix, [](float percent) { return 0.01f * percent; });
}

}  // namespace tessary
