// processReplacing behind the effect record, on a probe effect: lazy prepare and
// reset requests, cleared outputs, incoming and outgoing MIDI, time info and
// flush-to-zero; and the parameter callbacks and the entry point around it.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "plugin/fpu_guard.h"
#include "tests/plugin/probe_plugin.h"

namespace {

using tessary::test::ProbePlugin;

// A host for the probe: the record from pluginMain, a time record to serve and the
// MIDI the effect sends.
struct ProcessFixture : ::testing::Test {
  // The host callback is a plain function with no user pointer, so it finds the running fixture
  // through this static. Only one fixture can be served at a time.
  static ProcessFixture* current;

  // Plays the host by opcode. Version 2400 lets pluginMain go ahead, and an opcode not handled
  // here gets 0. The time record is handed out by address, so it has to be a member that outlives
  // the call; without serveTime the answer is 0, a null record.
  static intptr_t host(vst::AEffect*, int32_t opcode, int32_t, intptr_t value, void* ptr, float) {
    ProcessFixture& self = *current;
    if (opcode == vst::kHostVersion) return 2400;
    if (opcode == vst::kHostGetCurrentProcessLevel) return self.processLevel;
    if (opcode == vst::kHostGetTime) {
      ++self.timeRequests;
      // For this opcode the value argument carries the mask of time fields the effect asks for.
      self.timeFlags = value;
      return self.serveTime ? reinterpret_cast<intptr_t>(&self.time) : 0;
    }
    if (opcode == vst::kHostProcessEvents) {
      const auto* events = static_cast<const vst::Events*>(ptr);
      // numEvents decides how many pointers are read, not the declared size of the array member.
      vst::Event* const* pointers = events->events;
      for (int32_t i = 0; i < events->numEvents; ++i)
        self.sent.push_back(*reinterpret_cast<const vst::MidiEvent*>(pointers[i]));
      return 1;
    }
    return 0;
  }

  static mpc::Plugin* create() { return new ProbePlugin(); }

  ProcessFixture() {
    // Must come before pluginMain, which asks the host for its version while it runs and so
    // already lands in host().
    current = this;
    effect = vst::pluginMain(&host, &create);
    probe = static_cast<ProbePlugin*>(vst::coreOf(effect));
  }
  // Close is the only teardown: the fixture deletes neither the record nor the probe itself.
  ~ProcessFixture() override { effect->dispatcher(effect, vst::kClose, 0, 0, nullptr, 0); }

  // Each buffer gets its own value, so a sample seen later tells where it came from: 5 and 6 are
  // input, 7 and 8 are stale output, 0 is cleared. The buffers hold at least one sample even for
  // zero or negative frames, while the frame count itself is passed on unchanged.
  void run(int32_t frames) {
    left.assign(static_cast<std::size_t>(std::max(frames, 1)), 5.0f);
    right.assign(left.size(), 6.0f);
    outLeft.assign(left.size(), 7.0f);
    outRight.assign(left.size(), 8.0f);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    effect->processReplacing(effect, in, out, frames);
  }

  // Sends the events as one host list and returns the dispatcher's answer. The records live in a
  // member, so their addresses stay good until the next queue(); the block with the pointer array
  // is local and gone on return.
  intptr_t queue(const std::vector<vst::MidiEvent>& events) {
    records = events;
    // sizeof(vst::Events) already includes the declared array, so adding one pointer per event
    // always leaves enough room, also for an empty list.
    std::vector<unsigned char> block(sizeof(vst::Events) + records.size() * sizeof(void*));
    auto* header = reinterpret_cast<vst::Events*>(block.data());
    header->numEvents = static_cast<int32_t>(records.size());
    // Taking the offset of the member respects any padding between the header fields and the
    // pointers.
    auto** pointers = reinterpret_cast<vst::Event**>(block.data() + offsetof(vst::Events, events));
    for (std::size_t i = 0; i < records.size(); ++i) pointers[i] = reinterpret_cast<vst::Event*>(&records[i]);
    return effect->dispatcher(effect, vst::kProcessEvents, 0, 0, header, 0);
  }

  // The record starts zeroed, so unused data bytes are 0. A status such as 0x90 may turn negative
  // as a char; readers have to cast it back to uint8_t before comparing.
  static vst::MidiEvent midi(int32_t delta, uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0) {
    vst::MidiEvent e{};
    e.type = vst::kMidiType;
    e.byteSize = 32;
    e.deltaFrames = delta;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(d1);
    e.midiData[2] = static_cast<char>(d2);
    return e;
  }

  vst::AEffect* effect = nullptr;
  ProbePlugin* probe = nullptr;
  std::vector<float> left, right, outLeft, outRight;
  std::vector<vst::MidiEvent> records;
  // Served only while serveTime is set, so a test can fill it in before the effect sees it.
  vst::TimeInfo time{};
  bool serveTime = false;
  int timeRequests = 0;
  intptr_t timeFlags = 0;
  intptr_t processLevel = vst::kProcessLevelUnknown;
  std::vector<vst::MidiEvent> sent;
};
ProcessFixture* ProcessFixture::current = nullptr;

// A call without frames must stop before any work: it does not prepare, process or ask the host
// for the time.
TEST_F(ProcessFixture, ZeroFramesCallsNothing) {
  run(0);
  run(-5);
  EXPECT_TRUE(probe->prepareCalls.empty());
  EXPECT_EQ(probe->processCalls, 0);
  EXPECT_EQ(timeRequests, 0);
}

TEST_F(ProcessFixture, PreparesLazilyOncePerChange) {
  run(64);
  run(64);
  ASSERT_EQ(probe->prepareCalls.size(), 1u);
  EXPECT_EQ(probe->prepareCalls[0].rate, 44100.0);
  // The prepared size is 128 although the call brings 64 frames: a known block size wins over the
  // length of the call.
  EXPECT_EQ(probe->prepareCalls[0].block, 128);

  // The rate travels in the float argument. The change alone prepares nothing; the first of the
  // next two blocks does, and the second finds it done.
  effect->dispatcher(effect, vst::kSetSampleRate, 0, 0, nullptr, 96000.0f);
  run(64);
  run(64);
  ASSERT_EQ(probe->prepareCalls.size(), 2u);
  EXPECT_EQ(probe->prepareCalls[1].rate, 96000.0);

  // A size of 0 takes the known block size away, so the 300 frames of the next call step in. The
  // rate set before must survive this.
  effect->dispatcher(effect, vst::kSetBlockSize, 0, 0, nullptr, 0);
  run(300);
  ASSERT_EQ(probe->prepareCalls.size(), 3u);
  EXPECT_EQ(probe->prepareCalls[2].block, 300) << "no block size known: the call's frames";
  EXPECT_EQ(probe->blockSize(), 300);
  EXPECT_EQ(probe->last.sampleRate, 96000.0);
}

TEST_F(ProcessFixture, RateSetWhileTheAudioThreadPreparesIsPreparedForNext) {
  // A host that sets the rate from its window while the audio thread runs its first
  // block: the block prepares for the old rate, and the next must not take that
  // preparation for the new one.
  probe->whilePreparing = [this] {
    probe->whilePreparing = nullptr;
    // The rate is set from a real second thread but joined at once, so the change falls inside the
    // first preparation on every run and does not depend on timing.
    std::thread control([this] { effect->dispatcher(effect, vst::kSetSampleRate, 0, 0, nullptr, 96000.0f); });
    control.join();
  };
  run(64);
  run(64);
  // One preparation for the old rate and one for the new. A single entry would mean that the end
  // of the first preparation had wiped out the change made during it.
  ASSERT_EQ(probe->prepareCalls.size(), 2u);
  EXPECT_EQ(probe->prepareCalls[1].rate, 96000.0);
  EXPECT_EQ(probe->last.sampleRate, 96000.0);
}

TEST_F(ProcessFixture, ResetRequestServedOnceAtBlockStart) {
  run(16);
  EXPECT_EQ(probe->resetCalls, 0);
  // The request only marks the reset as wanted. The next block serves it and takes the mark away,
  // so the block after that adds no second reset.
  probe->requestReset();
  run(16);
  run(16);
  EXPECT_EQ(probe->resetCalls, 1);
}

// Value 1 resumes and value 0 suspends. Both resumes reset, but only the first has anything to
// prepare; the suspend adds neither, and the block afterwards finds the effect ready.
TEST_F(ProcessFixture, ResumePreparesOnceAndResetsEveryTime) {
  effect->dispatcher(effect, vst::kMainsChanged, 0, 1, nullptr, 0);
  effect->dispatcher(effect, vst::kMainsChanged, 0, 1, nullptr, 0);
  effect->dispatcher(effect, vst::kMainsChanged, 0, 0, nullptr, 0);
  EXPECT_EQ(probe->prepareCalls.size(), 1u);
  EXPECT_EQ(probe->resetCalls, 2);
  run(8);
  EXPECT_EQ(probe->prepareCalls.size(), 1u);
}

TEST_F(ProcessFixture, OutputsAreClearedUnlessTheyAliasAnInput) {
  run(32);
  // The probe notes the first sample of each output as it enters processing. Stale values would
  // show up as 7 and 8.
  EXPECT_EQ(probe->firstOutputSample, (std::vector<float>{0.0f, 0.0f}));

  // In place: the outputs are the inputs and keep their samples.
  left.assign(32, 5.0f);
  right.assign(32, 6.0f);
  // One pointer array serves as input and output, so clearing an output would destroy the input
  // before the effect could read it.
  float* channels[2] = {left.data(), right.data()};
  effect->processReplacing(effect, channels, channels, 32);
  EXPECT_EQ(probe->firstOutputSample, (std::vector<float>{5.0f, 6.0f}));

  // Crossed: output 0 is input 1 and keeps it; output 1 is separate and is cleared.
  std::vector<float> other(32, 9.0f);
  float* in[2] = {left.data(), right.data()};
  // Each output must be compared with all inputs, not just the one of the same index: output 0
  // aliases input 1 here.
  float* out[2] = {right.data(), other.data()};
  effect->processReplacing(effect, in, out, 32);
  EXPECT_EQ(probe->firstOutputSample, (std::vector<float>{6.0f, 0.0f}));

  // No input array: every non-null output is cleared; a null output is skipped.
  other.assign(32, 9.0f);
  float* outWithNull[2] = {nullptr, other.data()};
  effect->processReplacing(effect, nullptr, outWithNull, 32);
  // The last sample shows that the clearing covers the whole block.
  EXPECT_EQ(other[31], 0.0f);
  // One run() and three direct calls: the null output and the missing inputs did not keep the
  // effect from being called.
  EXPECT_EQ(probe->processCalls, 4);
}

TEST_F(ProcessFixture, MidiArrivesSortedAndInsideTheBlock) {
  EXPECT_EQ(queue({midi(40, 0x90, 60, 100), midi(10, 0x80, 60, 0), midi(600, 0xB0, 7, 1), midi(10, 0xC0, 5),
                   midi(-3, 0xF8)}),
            1);
  run(512);
  ASSERT_EQ(probe->events.size(), 5u);
  // Offset -3 is raised to 0 and 600 is lowered to 511, the last frame of a 512 block. The two
  // events at 10 keep the order they were queued in, 0x80 before 0xC0, so the sort has to be
  // stable.
  const int32_t deltas[] = {0, 10, 10, 40, 511};
  const uint8_t statuses[] = {0xF8, 0x80, 0xC0, 0x90, 0xB0};
  const uint8_t lengths[] = {1, 3, 2, 3, 3};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(probe->events[i].deltaFrames, deltas[i]) << i;
    EXPECT_EQ(probe->events[i].status, statuses[i]) << i;
    EXPECT_EQ(probe->events[i].length, lengths[i]) << i;
  }
  run(512);
  EXPECT_TRUE(probe->events.empty()) << "events are consumed by exactly one call";
}

// The length follows from the status alone. For channel messages the low four bits do not matter,
// as 0xC3 shows; from 0xF0 on each status has its own length.
TEST_F(ProcessFixture, MidiLengthsFromTheStatusByte) {
  const struct {
    uint8_t status;
    uint8_t length;
  } cases[] = {{0x80, 3}, {0x90, 3}, {0xA0, 3}, {0xB0, 3}, {0xC3, 2}, {0xD0, 2}, {0xE0, 3},
               {0xF0, 1}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xFF, 1}};
  std::vector<vst::MidiEvent> events;
  for (const auto& c : cases) events.push_back(midi(0, c.status));
  // All offsets are equal, so the events arrive in queue order and index i matches case i.
  queue(events);
  run(16);
  ASSERT_EQ(probe->events.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(probe->events[i].length, cases[i].length) << int(cases[i].status);
}

// Of 1100 events one is not MIDI, which leaves 1099 for a queue of 1024. The overflow is dropped
// without an error: the dispatcher still answers 1.
TEST_F(ProcessFixture, MidiQueueKeepsTheFirst1024AndSkipsOtherEvents) {
  std::vector<vst::MidiEvent> events;
  for (int i = 0; i < 1100; ++i) events.push_back(midi(0, 0x90, static_cast<uint8_t>(i % 128), 1));
  events[3].type = 6;  // a SysEx event is not MIDI
  EXPECT_EQ(queue(events), 1);
  run(64);
  ASSERT_EQ(probe->events.size(), 1024u);
  // Event 3 was skipped, so its place is taken by the next one, whose first data byte is 4.
  EXPECT_EQ(probe->events[3].data1, 4);
  // A null event list is accepted and answered like any other.
  EXPECT_EQ(effect->dispatcher(effect, vst::kProcessEvents, 0, 0, nullptr, 0), 1);

  queue({midi(0, 0x90)});
  effect->dispatcher(effect, vst::kMainsChanged, 0, 1, nullptr, 0);
  run(64);
  EXPECT_TRUE(probe->events.empty()) << "resume drops queued MIDI";
}

// Only the realtime and offline levels have a mode of their own. The others, including a number
// that is no known level, become Unknown.
TEST_F(ProcessFixture, TheProcessLevelReachesTheEffectAsARenderMode) {
  const struct {
    intptr_t level;
    mpc::RenderMode mode;
  } cases[] = {
      {vst::kProcessLevelUnknown, mpc::RenderMode::Unknown},
      {vst::kProcessLevelUser, mpc::RenderMode::Unknown},
      {vst::kProcessLevelRealtime, mpc::RenderMode::Realtime},
      {vst::kProcessLevelPrefetch, mpc::RenderMode::Unknown},
      {vst::kProcessLevelOffline, mpc::RenderMode::Offline},
      {99, mpc::RenderMode::Unknown},
  };
  // The same effect runs through all cases, so the level has to be asked for again at each block;
  // one kept from the first block would fail the third case.
  for (const auto& c : cases) {
    processLevel = c.level;
    run(16);
    EXPECT_EQ(probe->last.renderMode, c.mode) << "level " << c.level;
  }
}

// The core's entry as a face without a transport or a process level calls it.
TEST(CoreProcess, WithoutATransportTheEffectSeesTheDefaults) {
  // The probe is built directly, without pluginMain, a record or a host to ask.
  ProbePlugin probe;
  std::vector<float> left(32, 1.0f), right(32, 2.0f);
  float* channels[2] = {left.data(), right.data()};
  probe.process(channels, channels, 32, mpc::RenderMode::Offline);
  ASSERT_EQ(probe.processCalls, 1);
  EXPECT_EQ(probe.last.length, 32);
  EXPECT_EQ(probe.last.renderMode, mpc::RenderMode::Offline);
  EXPECT_FALSE(probe.lastTime.hasTimeInfo);
  EXPECT_EQ(probe.lastTime.tempo, 120.0);
  EXPECT_EQ(probe.firstOutputSample, (std::vector<float>{1.0f, 2.0f})) << "in place keeps the input";
}

TEST_F(ProcessFixture, TimeInfoDefaultsAndFlags) {
  // No time record is served yet: the host is asked once, answers null, and the effect gets 120
  // BPM in 4/4.
  run(16);
  EXPECT_EQ(timeRequests, 1);
  EXPECT_EQ(timeFlags, 0x3E00);
  EXPECT_FALSE(probe->lastTime.hasTimeInfo);
  EXPECT_EQ(probe->lastTime.tempo, 120.0);
  EXPECT_EQ(probe->lastTime.timeSigNumerator, 4);
  EXPECT_EQ(probe->lastTime.timeSigDenominator, 4);

  serveTime = true;
  time.samplePos = 1000;
  time.tempo = 90;
  time.ppqPos = 3.5;
  time.barStartPos = 2;
  time.cycleStartPos = 1;
  time.cycleEndPos = 9;
  time.timeSigNumerator = 7;
  time.timeSigDenominator = 8;
  // The record is filled but no validity bit is set, so tempo 90, position 3.5 and 7/8 must not
  // get through. The transport state needs no such bit.
  time.flags = vst::kTransportPlaying;  // nothing valid
  run(16);
  EXPECT_TRUE(probe->lastTime.hasTimeInfo);
  EXPECT_TRUE(probe->lastTime.playing);
  EXPECT_FALSE(probe->lastTime.recording);
  EXPECT_EQ(probe->lastTime.tempo, 120.0);
  EXPECT_EQ(probe->lastTime.position, 0.0);
  EXPECT_EQ(probe->lastTime.samplePosition, 1000.0) << "sample position is always copied";
  EXPECT_EQ(probe->lastTime.timeSigNumerator, 4);

  time.flags = vst::kTransportRecording | vst::kTransportCycleActive | vst::kTempoValid | vst::kPpqPosValid |
               vst::kBarsValid | vst::kCyclePosValid | vst::kTimeSigValid;
  run(16);
  // A reference into the probe, so it shows the latest block; another run() would change what it
  // reads.
  const mpc::HostTime& d = probe->lastTime;
  EXPECT_TRUE(d.recording && d.cycleActive && d.tempoValid && d.positionValid);
  EXPECT_FALSE(d.playing);
  EXPECT_EQ(d.tempo, 90.0);
  EXPECT_EQ(d.position, 3.5);
  EXPECT_EQ(d.barStart, 2.0);
  EXPECT_EQ(d.cycleStart, 1.0);
  EXPECT_EQ(d.cycleEnd, 9.0);
  EXPECT_EQ(d.timeSigNumerator, 7);
  EXPECT_EQ(d.timeSigDenominator, 8);
}

TEST_F(ProcessFixture, OutgoingMidiOnlyWhenTheEffectSendsMidi) {
  probe->toSend = {{5, 0x90, 60, 100, 3}, {9, 0x80, 60, 0, 3}};
  run(32);
  EXPECT_TRUE(sent.empty());

  // The third flag turns sending on. The record can be told this after it was built, and the next
  // block follows it.
  probe->describeMidi(false, false, true);
  run(32);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].type, vst::kMidiType);
  EXPECT_EQ(sent[1].byteSize, 32);
  EXPECT_EQ(sent[1].deltaFrames, 9);
  // The cast undoes the sign that 0x80 may have as a char.
  EXPECT_EQ(static_cast<uint8_t>(sent[1].midiData[0]), 0x80);
  EXPECT_EQ(sent[1].midiData[3], 0);
  EXPECT_TRUE(probe->takeOutgoingMidi().empty()) << "handed over once";
}

TEST_F(ProcessFixture, FlushToZeroForTheCallThenRestored) {
  using Guard = mpc::FlushDenormalsScope;
  // The control word belongs to the calling thread, which here is the test's own, so it can be
  // compared before and after.
  const Guard::Word before = Guard::read();
  run(16);
  // Where the platform offers no flush bits the guard changes nothing, and only the restored word
  // can be checked.
  if (Guard::kFlushBits != 0) {
    EXPECT_TRUE(probe->flushedDenormal);
  }
  EXPECT_EQ(Guard::read(), before);

  // The word must also come back when processing is left by an exception. The count of 2 shows
  // that the probe was really entered.
  probe->throwInProcess = true;
  run(16);  // the exception stays inside the plug-in
  EXPECT_EQ(Guard::read(), before);
  EXPECT_EQ(probe->processCalls, 2);
}

TEST_F(ProcessFixture, ParameterCallbacksCheckAndClamp) {
  mpc::ParamDescriptor d;
  probe->addParameter(d);
  // The parameter is added after pluginMain built the record, so its count has to be brought up to
  // date by hand.
  effect->numParams = probe->parameterCount();
  struct Case {
    int32_t index;
    float value;
    float stored;
  } cases[] = {{0, -0.5f, 0.0f},    {0, 1.7f, 1.0f}, {0, 0.25f, 0.25f}, {0, NAN, 0.0f},
               {0, INFINITY, 1.0f}, {1, 0.9f, 0.0f}, {-1, 0.9f, 0.0f}};
  for (const Case& c : cases) {
    effect->setParameter(effect, c.index, c.value);
    EXPECT_EQ(effect->getParameter(effect, c.index), c.stored) << c.index << " " << c.value;
  }
  EXPECT_EQ(effect->getParameter(effect, 197), 0.0f);
}

TEST(PluginMain, HostVersionDecides) {
  // Both counters are static so that the lambdas need no captures; only then do they convert to
  // the plain function pointers pluginMain takes.
  static intptr_t version = 0;
  static int created = 0;
  const auto host = [](vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t {
    return opcode == vst::kHostVersion ? version : 0;
  };
  const auto create = []() -> mpc::Plugin* {
    ++created;
    return new ProbePlugin();
  };
  version = 0;
  EXPECT_EQ(vst::pluginMain(host, create), nullptr);
  // The version is checked before the factory is called, so a refused host leaves no effect behind
  // that somebody would have to free.
  EXPECT_EQ(created, 0);

  version = 2400;
  vst::AEffect* effect = vst::pluginMain(host, create);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->magic, vst::kEffectMagic);
  EXPECT_EQ(effect->numPrograms, 1) << "no programs: one";
  EXPECT_EQ(effect->flags, 0x30);
  EXPECT_EQ(effect->ioRatio, 1.0f);
  EXPECT_EQ(effect->process, nullptr);
  EXPECT_EQ(effect->processDoubleReplacing, nullptr);
  effect->dispatcher(effect, vst::kClose, 0, 0, nullptr, 0);

  // A factory that throws gives a null record; the exception must not cross into the host.
  const auto throwing = []() -> mpc::Plugin* { throw std::runtime_error("no worker"); };
  EXPECT_EQ(vst::pluginMain(host, throwing), nullptr);
  EXPECT_EQ(vst::pluginMain(nullptr, []() -> mpc::Plugin* { return nullptr; }), nullptr);
}

}  // namespace
