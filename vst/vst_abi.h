#pragma once
// Our own definitions of the VST 2.4 binary interface: the records a host and a
// plug-in exchange, the opcodes and the flag values Tessary uses. Layouts follow
// the platform's natural C alignment; `intptr_t` is the interface's pointer-sized
// integer. The published names are given in comments where they help a reader
// who knows the interface.

#include <cstddef>
#include <cstdint>

namespace vst {

struct AEffect;

// Same signature for the effect's dispatcher and the host callback (audioMaster).
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
using HostCallback = DispatcherProc;
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);

constexpr int32_t kEffectMagic = 0x56737450;  // 'VstP'

struct AEffect {
  int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;  // the old accumulating call; unused by Tessary
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t reserved1;
  intptr_t reserved2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueID;
  int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};
static_assert(sizeof(void*) != 4 || sizeof(AEffect) == 144, "effect record is 144 bytes on 32-bit");
static_assert(sizeof(void*) != 8 || sizeof(AEffect) == 192, "effect record is 192 bytes on 64-bit");

// Effect flags (effFlags...).
constexpr int32_t kFlagHasEditor = 0x1;
constexpr int32_t kFlagCanReplacing = 0x10;
constexpr int32_t kFlagProgramChunks = 0x20;
constexpr int32_t kFlagIsSynth = 0x100;
constexpr int32_t kFlagNoSoundInStop = 0x200;
constexpr int32_t kFlagCanDoubleReplacing = 0x1000;

// Host callback opcodes (audioMaster...).
constexpr int32_t kHostVersion = 1;
constexpr int32_t kHostGetTime = 7;
constexpr int32_t kHostProcessEvents = 8;
constexpr int32_t kHostGetCurrentProcessLevel = 23;

// What the host answers to kHostGetCurrentProcessLevel: the kind of thread that is
// calling, or for some hosts the kind of processing under way.
constexpr int32_t kProcessLevelUnknown = 0;
constexpr int32_t kProcessLevelUser = 1;
constexpr int32_t kProcessLevelRealtime = 2;
constexpr int32_t kProcessLevelPrefetch = 3;
constexpr int32_t kProcessLevelOffline = 4;

// Dispatcher opcodes (eff...).
enum Opcode : int32_t {
  kOpen = 0,
  kClose = 1,
  kSetProgram = 2,
  kGetProgram = 3,
  kSetProgramName = 4,
  kGetProgramName = 5,
  kGetParamLabel = 6,
  kGetParamDisplay = 7,
  kGetParamName = 8,
  kSetSampleRate = 10,
  kSetBlockSize = 11,
  kMainsChanged = 12,
  kGetChunk = 23,
  kSetChunk = 24,
  kProcessEvents = 25,
  kCanBeAutomated = 26,
  kString2Parameter = 27,
  kGetProgramNameIndexed = 29,
  kGetInputProperties = 33,
  kGetOutputProperties = 34,
  kGetPlugCategory = 35,
  kGetEffectName = 45,
  kGetVendorString = 47,
  kGetProductString = 48,
  kGetVendorVersion = 49,
  kCanDo = 51,
  kGetTailSize = 52,
  kGetParameterProperties = 56,
  kGetVstVersion = 58,
  kSetProcessPrecision = 77,
  kGetNumMidiInputChannels = 78,
  kGetNumMidiOutputChannels = 79,
};

// Plug-in categories (kPlugCateg...).
constexpr int32_t kCategoryEffect = 1;
constexpr int32_t kCategorySynth = 2;

// Events block (VstEvents): declared with room for two pointers, allocated larger.
struct Events {
  int32_t numEvents;
  intptr_t reserved;
  struct Event* events[2];
};

// Generic event header (VstEvent); a MIDI event is one of these with type 1.
struct Event {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
};

constexpr int32_t kMidiType = 1;

// MIDI event (VstMidiEvent).
struct MidiEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  char midiData[4];  // three bytes used, the fourth zero
  int8_t detune;
  uint8_t noteOffVelocity;
  int8_t reserved1;
  int8_t reserved2;
};
static_assert(sizeof(MidiEvent) == 32);
static_assert(sizeof(Event) == 32);

// Time record (VstTimeInfo).
struct TimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};
static_assert(sizeof(TimeInfo) == 88);

// Time record flags (kVst...).
constexpr int32_t kTransportChanged = 0x1;
constexpr int32_t kTransportPlaying = 0x2;
constexpr int32_t kTransportCycleActive = 0x4;
constexpr int32_t kTransportRecording = 0x8;
constexpr int32_t kAutomationWriting = 0x40;
constexpr int32_t kAutomationReading = 0x80;
constexpr int32_t kNanosValid = 0x100;
constexpr int32_t kPpqPosValid = 0x200;
constexpr int32_t kTempoValid = 0x400;
constexpr int32_t kBarsValid = 0x800;
constexpr int32_t kCyclePosValid = 0x1000;
constexpr int32_t kTimeSigValid = 0x2000;
constexpr int32_t kSmpteValid = 0x4000;
constexpr int32_t kClockValid = 0x8000;

// Pin properties (VstPinProperties).
struct PinProperties {
  char label[64];
  int32_t flags;
  int32_t arrangementType;
  char shortLabel[8];
  char future[48];
};
static_assert(sizeof(PinProperties) == 128);

constexpr int32_t kPinIsActive = 0x1;
constexpr int32_t kPinIsStereo = 0x2;
constexpr int32_t kPinUseSpeaker = 0x4;

// Parameter properties (VstParameterProperties).
struct ParameterProperties {
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  int32_t flags;
  int32_t minInteger;
  int32_t maxInteger;
  int32_t stepInteger;
  int32_t largeStepInteger;
  char shortLabel[8];
  int16_t displayIndex;
  int16_t category;
  int16_t numParametersInCategory;
  int16_t reserved;
  char categoryLabel[24];
  char future[16];
};
static_assert(sizeof(ParameterProperties) == 152);

constexpr int32_t kParamIsSwitch = 0x1;
constexpr int32_t kParamUsesIntegerMinMax = 0x2;
constexpr int32_t kParamUsesFloatStep = 0x4;
constexpr int32_t kParamUsesIntStep = 0x8;
constexpr int32_t kParamSupportsDisplayIndex = 0x10;
constexpr int32_t kParamSupportsDisplayCategory = 0x20;
constexpr int32_t kParamCanRamp = 0x40;

}  // namespace vst
