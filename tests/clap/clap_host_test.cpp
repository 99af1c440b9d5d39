// Tessary.clap as a CLAP host sees it: the entry and factory, the extensions, the
// parameters with the VST face's texts, the state as the VST chunk, and the
// audio thread's promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/clap/clap_fixture.h"
#include "tests/support/rt_probe.h"

namespace tessary::test {
namespace {

// Drives the built plug-in through ClapHost and checks what its CLAP records answer, in several
// tests against a TestHost that holds the same settings in the VST face. Both faces number their
// parameters alike, so one index serves as VST index and CLAP id; ids from kFirstWaveParam up are
// read-only overviews that a worker fills in. A ClapHost follows its plug-in pointer unchecked, so
// loaded() is asserted before the plug-in is used directly. Tests that need finished IRs call
// activate first, because it waits for them, and tests that need library names call useClapLibrary
// before they construct a host.
TEST(ClapEntry, TheFactoryMakesTessaryAndNothingElse) {
  ClapHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  const clap::PluginDescriptor& d = *host.plugin().descriptor;
  EXPECT_STREQ(d.name, "Tessary");
  EXPECT_STREQ(d.vendor, "BRAVELUND");
  EXPECT_STREQ(d.version, "1.0.0");
  std::vector<std::string> features;
  // The feature list carries no count; a null pointer ends it.
  for (const char* const* f = d.features; *f != nullptr; ++f) features.emplace_back(*f);
  EXPECT_NE(std::find(features.begin(), features.end(), "audio-effect"), features.end());
  // The factory holds one descriptor, so index 1 is the first one past the end and must give null.
  EXPECT_EQ(host.factory().pluginDescriptor(&host.factory(), 1), nullptr);
  EXPECT_EQ(host.entry().getFactory("clap.plugin-invalidation-factory/1"), nullptr);
  // Two refusals, each with one wrong argument: an unknown id with a host record given, then the
  // right id with no host.
  clap::Host other{};
  EXPECT_EQ(host.factory().createPlugin(&host.factory(), &other, "com.example.other"), nullptr);
  EXPECT_EQ(host.factory().createPlugin(&host.factory(), nullptr, d.id), nullptr);
}

TEST(ClapExtensions, StereoPortsNoLatencyTheTailAndBothRenderModes) {
  ClapHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  const auto* ports = host.extension<clap::PluginAudioPorts>(clap::kExtAudioPorts);
  ASSERT_NE(ports, nullptr);
  // Input and output must each have exactly one port, so index 1 is refused in both directions.
  for (const bool input : {true, false}) {
    ASSERT_EQ(ports->count(&host.plugin(), input), 1u);
    clap::AudioPortInfo info{};
    ASSERT_TRUE(ports->get(&host.plugin(), 0, input, &info));
    EXPECT_EQ(info.channelCount, 2u);
    EXPECT_STREQ(info.portType, clap::kPortStereo);
    EXPECT_NE(info.flags & clap::kAudioPortIsMain, 0u);
    EXPECT_FALSE(ports->get(&host.plugin(), 1, input, &info));
  }
  ASSERT_TRUE(host.activate(kRate, 512));
  EXPECT_EQ(host.extension<clap::PluginLatency>(clap::kExtLatency)->get(&host.plugin()), 0u);
  // The tail is counted in samples, so this exact figure holds only for a fresh plug-in's settings
  // at kRate.
  EXPECT_EQ(host.extension<clap::PluginTail>(clap::kExtTail)->get(&host.plugin()), 146048u);
  EXPECT_TRUE(host.setRenderMode(clap::kRenderOffline));
  EXPECT_TRUE(host.setRenderMode(clap::kRenderRealtime));
  // CLAP numbers realtime 0 and offline 1, so 2 is the first value that names no mode.
  EXPECT_FALSE(host.setRenderMode(2));
  // Only the pointer matters here, so the extension is asked for as void.
  EXPECT_EQ(host.extension<void>("clap.gui"), nullptr);
}

TEST(ClapParams, InfoFollowsTheParameterTable) {
  struct Case {
    int32_t index;
    const char* name;
    const char* module;
    uint32_t flags;
    double min, max, defaultValue;
  };
  constexpr uint32_t kStep = clap::kParamIsStepped | clap::kParamIsAutomatable;
  // Stepped parameters have plain ranges, as Category with its eleven choices from 0 to 10; the
  // others run from 0 to 1. Flags are compared whole, so an extra flag on a parameter fails the
  // test as a missing one does.
  const Case cases[] = {
      {kParamMaster, "Master", "", clap::kParamIsAutomatable, 0, 1, 0.8f},
      {slotParam(0, kSlotCategory), "A Category", "Slot A", kStep | clap::kParamIsEnum, 0, 10, 0},
      {slotParam(0, kSlotOn), "A On", "Slot A", kStep, 0, 1, 1},
      {slotParam(1, kSlotIr), "B IR", "Slot B", clap::kParamIsAutomatable, 0, 1, 1.0f / 11.0f},
      {slotParam(3, kSlotEqQ), "D EQ Q", "Slot D", clap::kParamIsAutomatable, 0, 1, 0.366683f},
      {waveParam(0, 0), "A Wave 01", "Slot A/Wave", clap::kParamIsReadOnly, 0, 1, 0},
      {waveParam(3, 23), "D Wave 24", "Slot D/Wave", clap::kParamIsReadOnly, 0, 1, 0},
  };
  ClapHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  // 101 settings and 4 slots of 24 overview sections make 197; the ids run from 0 to 196, and 197
  // on the next line is the first refused.
  ASSERT_EQ(host.paramCount(), 197u);
  EXPECT_FALSE(host.paramInfo(197));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = host.paramInfo(static_cast<uint32_t>(c.index));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, static_cast<clap::Id>(c.index));
    EXPECT_STREQ(info->name, c.name);
    EXPECT_STREQ(info->module, c.module);
    EXPECT_EQ(info->flags, c.flags);
    EXPECT_EQ(info->minValue, c.min);
    EXPECT_EQ(info->maxValue, c.max);
    // The table's defaults are floats widened to double, 0.8f for one being about 0.80000001,
    // hence the tolerance.
    EXPECT_NEAR(info->defaultValue, c.defaultValue, 1e-6);
    // The overviews are the worker's to write, from its first pass on.
    if ((info->flags & clap::kParamIsReadOnly) == 0) {
      // No tolerance here: both numbers come from the plug-in, and an untouched parameter must
      // stand exactly at the default it declares.
      EXPECT_EQ(host.value(info->id), info->defaultValue);
    }
  }
}

// The two faces in the same state: every parameter of the first 101 at `normalised`.
struct TwoFaces {
  TestHost vst;
  ClapHost clap;

  explicit TwoFaces(float normalised) {
    // The loop stops before the overviews, which are read-only and follow from the other values.
    for (int32_t i = 0; i < kFirstWaveParam; ++i) vst.setParameter(i, normalised);
    vst.resume();  // waits for the library and the IRs
    // The chunk is taken only after resume, when the library is known, because a state names its
    // files and not just their positions.
    clap.loadState(vst.chunk());
  }
};

TEST(ClapParams, TextsAreTheVstTextsAndReadBackToTheSameValue) {
  useClapLibrary();
  // 0.1 puts every Category on "Reverb", where the library's names are.
  for (const float normalised : {0.0f, 0.1f, 0.3f, 0.5f, 0.77f, 1.0f}) {
    SCOPED_TRACE(normalised);
    TwoFaces faces(normalised);
    // Without the scan the file parameters would have no library names to compare, so the test
    // stops here if it did not finish.
    ASSERT_TRUE(libraryScanned(faces.vst));
    for (uint32_t id = 0; id < static_cast<uint32_t>(kParamCount); ++id) {
      SCOPED_TRACE(faces.vst.paramName(static_cast<int32_t>(id)));
      const double value = faces.clap.value(id);
      const auto text = faces.clap.text(id, value);
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, faces.vst.paramDisplay(static_cast<int32_t>(id)));
      // Overviews must show the same text in both faces but are not read back, since a host cannot
      // set them.
      if (id >= static_cast<uint32_t>(kFirstWaveParam)) continue;
      const auto back = faces.clap.valueOf(id, *text);
      ASSERT_TRUE(back) << *text;
      // The texts are compared, not the values: a display rounds, so the value read back may
      // differ slightly from the one shown as long as it prints the same.
      EXPECT_EQ(faces.clap.text(id, *back), *text);
    }
  }
}

TEST(ClapParams, TextToValueTakesNamesPanTextsAndNumbers) {
  useClapLibrary();
  // 0.1 of the Category range 0 to 10 is 1, which is Reverb; the names tried below are looked up
  // under this choice.
  TwoFaces faces(0.1f);  // slot A on Reverb / Halls / Concert
  ClapHost& host = faces.clap;
  struct Case {
    int32_t index;
    const char* text;
    std::optional<double> value;
  };
  // A name gives the plain index of its choice. Pan texts map around the centre: L50 is 0.5 -
  // 50/200 = 0.25 and R100 is 0.5 + 100/200 = 1. Mix reads a percentage, allows spaces and the
  // sign, and clamps, so 1000 becomes 1; text without a number is refused.
  const Case cases[] = {
      {slotParam(0, kSlotCategory), "Reverb", 1.0},
      {slotParam(0, kSlotCategory), "Misc", 10.0},
      {slotParam(0, kSlotCategory), "reverb", std::nullopt},  // names are exact, as in the VST face
      {slotParam(0, kSlotType), "Rooms", 1.0},
      {slotParam(0, kSlotPack), "Concert", 0.0},
      {slotParam(0, kSlotIr), "Small Hall", 1.0},
      {slotParam(0, kSlotIr), "Booth", std::nullopt},  // in another pack
      {slotParam(0, kSlotOn), "Off", 0.0},
      {slotParam(0, kSlotOn), "On", 1.0},
      {slotParam(0, kSlotPan), "L50", 0.25},
      {slotParam(0, kSlotPan), "C", 0.5},
      {slotParam(0, kSlotPan), "R100", 1.0},
      {kParamMix, "  42.5 %", 0.425},
      {kParamMix, "1000", 1.0},
      {kParamMix, "wet", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = host.valueOf(static_cast<clap::Id>(c.index), c.text);
    // This must be an ASSERT: once both sides agree, a value from the plug-in means that the
    // expected one may be dereferenced too.
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_NEAR(*value, *c.value, 1e-6);
    }
  }
  // The text is a valid number, so only the id, one past the last, can cause the refusal.
  EXPECT_FALSE(host.valueOf(197, "1"));
}

TEST(ClapParams, ACutNameReadsBackToItsFile) {
  useClapLibrary();
  TestHost vst;
  vst.setParameter(slotParam(0, kSlotCategory), categoryValue(1));
  vst.setParameter(slotParam(0, kSlotType), 1.0f);  // Rooms / Studio
  vst.resume();
  ClapHost clap;
  ASSERT_TRUE(clap.loadState(vst.chunk()));
  const auto ir = static_cast<clap::Id>(slotParam(0, kSlotIr));
  // The display cuts a long name and ends it with a tilde. That cut form must find the file just
  // as the full name does below, or a host that feeds a shown text back would lose the choice.
  const auto value = clap.valueOf(ir, "A Cathedral Recorded From The~");
  // Needed before the last comparison, where two empty optionals would count as equal.
  ASSERT_TRUE(value);
  EXPECT_EQ(*clap.text(ir, *value), "A Cathedral Recorded From The~");
  EXPECT_EQ(clap.valueOf(ir, kLongName), value);
}

TEST(ClapState, TheSameBytesAsTheVstChunkBothWays) {
  useClapLibrary();
  TestHost vst;
  // The program comes first because it sets the parameters; the two changes below must land on top
  // of it.
  vst.setProgram(2);
  // A file of the library, at a value that names it exactly (a restore moves the
  // value onto the file the state names).
  vst.setParameter(slotParam(2, kSlotCategory), categoryValue(1));
  vst.setParameter(slotParam(2, kSlotIr), 1.0f);
  vst.resume();
  const std::vector<uint8_t> chunk = vst.chunk();

  ClapHost clap;
  ASSERT_TRUE(clap.loadState(chunk));
  // One load must ask the host for one rescan, or the host would go on showing the old values.
  EXPECT_EQ(clap.valueRescans(), 1);
  EXPECT_EQ(clap.value(kParamMix), vst.parameter(kParamMix));
  EXPECT_EQ(clap.saveState(), chunk);

  TestHost again;
  // The way back: the bytes saved by the CLAP face go into a fresh VST host, which must write the
  // same chunk once it has resumed.
  ASSERT_TRUE(again.setChunk(clap.saveState()));
  again.resume();
  EXPECT_EQ(again.chunk(), chunk);
}

TEST(ClapState, ABadStateIsRefusedAndChangesNothing) {
  ClapHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  // Built first: the worker's overviews would otherwise change the state between
  // the two saves.
  ASSERT_TRUE(host.activate(kRate, 256));
  const std::vector<uint8_t> before = host.saveState();
  // One state with wrong content and one with none. Each must return false, ask for no rescan and
  // leave the saved bytes as they were.
  EXPECT_FALSE(host.loadState({'M', 'P', 'C', 'X', 2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(host.loadState({}));
  EXPECT_EQ(host.valueRescans(), 0);
  EXPECT_EQ(host.saveState(), before);
}

TEST(ClapParams, FlushAndEventsStoreValuesReadOnlyOnesStayTheWorkers) {
  ClapHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  const auto wave = static_cast<clap::Id>(waveParam(0, 0));
  const double waveBefore = host.value(wave);
  host.queueValue(kParamMix, 0.25);
  // Category is stepped, so the event carries the plain index 3 and not 3/10, and it reads back
  // exactly.
  host.queueValue(static_cast<clap::Id>(slotParam(1, kSlotCategory)), 3.0);
  host.queueValue(wave, 0.5);
  // No parameter has the id 999; the event must be passed over without disturbing the others in
  // the list.
  host.queueValue(999, 0.5);
  host.flush();
  EXPECT_FLOAT_EQ(static_cast<float>(host.value(kParamMix)), 0.25f);
  EXPECT_EQ(host.value(static_cast<clap::Id>(slotParam(1, kSlotCategory))), 3.0);
  EXPECT_EQ(host.value(wave), waveBefore);

  // Up to here the changes went through flush on a plug-in that was not active; from here on they
  // arrive with a process call.
  ASSERT_TRUE(host.activate(kRate, 256));
  StereoBuffer buffer = faceTestSignal(256);
  float* const channels[2] = {buffer.left.data(), buffer.right.data()};
  host.queueValue(kParamMix, 0.75, 100);
  // The same channels serve as input and output, so this also covers processing in place.
  EXPECT_EQ(host.processBlock(channels, channels, 256), clap::kProcessContinue);
  EXPECT_FLOAT_EQ(static_cast<float>(host.value(kParamMix)), 0.75f);
}

TEST(ClapParams, TheWorkersOverviewsReachTheHostAsEvents) {
  ClapHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  ASSERT_TRUE(host.activate(kRate, 256));  // the IRs and their overviews are built
  StereoBuffer buffer = silence(256);
  float* const channels[2] = {buffer.left.data(), buffer.right.data()};
  host.processBlock(channels, channels, 256);
  const auto first = host.takeReported();
  // The first block after activation reports every overview once: 4 slots of 24 sections, 96
  // events.
  ASSERT_EQ(first.size(), static_cast<std::size_t>(kParamCount - kFirstWaveParam));
  for (const clap::ParamValueEvent& event : first) {
    EXPECT_GE(event.paramId, static_cast<clap::Id>(kFirstWaveParam));
    EXPECT_EQ(event.value, host.value(event.paramId));
  }
  // Nothing has changed since, so a second block must report nothing; repeated values would flood
  // the host with events.
  host.processBlock(channels, channels, 256);
  EXPECT_TRUE(host.takeReported().empty());

  // Slot B reshaped: only its overview is news.
  host.queueValue(static_cast<clap::Id>(slotParam(1, kSlotLength)), 0.1);
  std::vector<clap::ParamValueEvent> news;
  // The worker rebuilds on its own thread, so blocks are run until its result appears. The queued
  // length goes with the first of them only, since a process call consumes the queue.
  ASSERT_TRUE(waitUntil([&] {
    host.processBlock(channels, channels, 256);
    for (const auto& event : host.takeReported()) news.push_back(event);
    return !news.empty();
  }));
  for (const clap::ParamValueEvent& event : news) {
    EXPECT_GE(event.paramId, static_cast<clap::Id>(waveParam(1, 0)));
    EXPECT_LE(event.paramId, static_cast<clap::Id>(waveParam(1, kWaveSectionCount - 1)));
  }
}

TEST(ClapPresets, TheProviderListsTheSixProgramsForThisPlugin) {
  ClapHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  TestHost vst;
  // Hosts may ask under the final or the draft factory id, and both must lead to the same listing.
  for (const char* factory : {clap::kPresetDiscoveryFactoryId, clap::kPresetDiscoveryFactoryIdDraft}) {
    SCOPED_TRACE(factory);
    const ClapHost::PresetIndex index = host.indexPresets(factory);
    ASSERT_EQ(index.locations.size(), 1u);
    EXPECT_EQ(index.locations[0].kind, clap::kPresetLocationPlugin);
    EXPECT_EQ(index.locations[0].location, nullptr);
    EXPECT_EQ(index.locations[0].flags, clap::kPresetIsFactoryContent);
    EXPECT_TRUE(index.listed);
    ASSERT_EQ(index.presets.size(), 6u);
    for (std::size_t i = 0; i < index.presets.size(); ++i) {
      const ClapHost::PresetListing& preset = index.presets[i];
      EXPECT_EQ(preset.name, vst.programNameIndexed(static_cast<int32_t>(i)));
      // The load key is the program's index in decimal, "0" to "5", the form that loadPreset
      // takes.
      EXPECT_EQ(preset.loadKey, std::to_string(i));
      EXPECT_EQ(preset.pluginIds,
                std::vector<std::string>{std::string("clap:") + host.plugin().descriptor->id});
      EXPECT_EQ(preset.flags, clap::kPresetIsFactoryContent);
    }
  }
}

TEST(ClapPresets, ALoadKeyAppliesItsProgramAnythingElseIsRefused) {
  struct Case {
    const char* key;
    uint32_t kind;
    bool loads;
  };
  // A key must be exactly the text the provider lists: "6" is past the last program, and "04" is
  // refused although it would parse as 4. A good key under the file kind is refused as well.
  const Case cases[] = {{"4", clap::kPresetLocationPlugin, true},  {"0", clap::kPresetLocationPlugin, true},
                        {"6", clap::kPresetLocationPlugin, false}, {"04", clap::kPresetLocationPlugin, false},
                        {"", clap::kPresetLocationPlugin, false},  {"-1", clap::kPresetLocationPlugin, false},
                        {"4", clap::kPresetLocationFile, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " kind " + std::to_string(c.kind));
    ClapHost host;
    ASSERT_TRUE(host.loaded()) << host.loadError();
    // The odd Mix value is a marker: a load must overwrite it, and a refused key must leave it in
    // place.
    host.queueValue(kParamMix, 0.123);  // no program has it
    host.flush();
    EXPECT_EQ(host.loadPreset(c.key, c.kind), c.loads);
    EXPECT_EQ(host.presetsLoaded(), c.loads ? 1 : 0);
    EXPECT_EQ(host.valueRescans(), c.loads ? 1 : 0);
    TestHost vst;
    // After a refused key the reference stays a fresh VST plug-in, so the loop below checks that
    // all else still has its start value.
    if (c.loads) vst.setProgram(std::stoi(c.key));
    for (int32_t i = 0; i < kFirstWaveParam; ++i) {
      if (!c.loads && i == kParamMix) continue;
      // The VST value is normalised, so clapValueOf turns it into the plain value for stepped
      // parameters.
      ASSERT_EQ(host.value(static_cast<clap::Id>(i)),
                clapValueOf(*host.paramInfo(static_cast<uint32_t>(i)), vst.parameter(i)))
          << i;
    }
    if (!c.loads) {
      EXPECT_FLOAT_EQ(static_cast<float>(host.value(kParamMix)), 0.123f);
    }
  }
}

TEST(ClapProcess, TheAudioThreadNeverAllocatesLocksOrWaits) {
  ClapHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  ASSERT_TRUE(host.activate(kRate, 1024));
  StereoBuffer input = faceTestSignal(1024);
  StereoBuffer output = silence(1024);
  float* const in[2] = {input.left.data(), input.right.data()};
  float* const out[2] = {output.left.data(), output.right.data()};
  Violations violations;
  for (int block = 0; block < 300; ++block) {
    // Changes the worker must build, and the mix the audio thread converts.
    host.queueValue(static_cast<clap::Id>(slotParam(block % 4, kSlotDecay)), (block % 10) / 10.0, 17);
    host.queueValue(kParamMix, (block % 7) / 7.0, 500);
    // A single change of Category in mid-run; block 150 is also a long block and is followed by a
    // reset.
    if (block == 150) host.queueValue(static_cast<clap::Id>(slotParam(0, kSlotCategory)), 1.0, 3);
    // Long and short blocks alternate; 129 is one more than 128, so the block edges keep shifting.
    const uint32_t frames = block % 3 == 0 ? 1024 : 129;
    // The probe starts after the events are queued, because a growing queue may allocate on the
    // host's side. The tally is taken before reset, so only the process call counts.
    RtProbe probe;
    host.processBlock(in, out, frames);
    violations.add(probe);
    if (block % 50 == 0) host.plugin().reset(&host.plugin());
  }
  EXPECT_EQ(violations.allocations, 0);
  EXPECT_EQ(violations.deallocations, 0);
  EXPECT_EQ(violations.locks, 0);
  EXPECT_EQ(violations.blockingCalls, 0);
  // Guards against an empty pass: a plug-in that did nothing would also show no violations.
  EXPECT_GT(peakOf(output.left), 0.0f);
}

}  // namespace
}  // namespace tessary::test
