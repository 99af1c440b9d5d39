// The effect record's general request callback: one answer per opcode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "plugin/plugin.h"
#include "vst/effect_face.h"
#include "vst/record_callbacks.h"

namespace vst {

using mpc::ParamDescriptor;
using mpc::ParamKind;
using mpc::Plugin;

namespace {

// Text limits: at most this many bytes, then a NUL.
constexpr std::size_t kParamTextLimit = 31;
constexpr std::size_t kProgramNameLimit = 24;
constexpr std::size_t kEffectNameLimit = 32;
constexpr std::size_t kVendorTextLimit = 64;
// One less than the 64-byte label and 8-byte shortLabel fields of ParameterProperties, which
// leaves the last byte for the NUL.
constexpr std::size_t kPropertiesLabelLimit = 63;
constexpr std::size_t kPropertiesShortLabelLimit = 7;
// Equals kGetNumMidiOutputChannels, the largest value in Opcode. The dispatcher answers 0 to
// anything above it before the switch is reached, so a new opcode with a higher number needs this
// raised too.
constexpr int32_t kHighestOpcode = 79;
constexpr int32_t kMidiChannels = 16;
constexpr int32_t kVstVersion = 2400;  // the interface version we implement

// The destination must have room for limit + 1 bytes, since the NUL is written after the last
// copied byte: with limit 7, "Feedback" becomes "Feedbac" and the NUL lands at index 7. A null
// source gives an empty string, a null destination is left alone. The cut counts bytes, so it can
// fall inside a multi-byte character.
void copyText(void* destination, const char* source, std::size_t limit) {
  if (destination == nullptr) return;
  auto* out = static_cast<char*>(destination);
  std::size_t i = 0;
  if (source != nullptr)
    for (; i < limit && source[i] != '\0'; ++i) out[i] = source[i];
  out[i] = '\0';
}

bool validIndex(int32_t index, int32_t count) { return index >= 0 && index < count; }

// Three answers are possible: 1 for yes, -1 for a definite no, and 0 for a text that is null or
// not recognised. Matching is exact and case-sensitive.
intptr_t canDo(const Plugin& plugin, const char* text) {
  if (text == nullptr) return 0;
  const auto is = [text](const char* name) { return std::strcmp(text, name) == 0; };
  // The same condition decides kGetNumMidiInputChannels, and the send test below matches
  // kGetNumMidiOutputChannels; change them together or the host gets contradictory answers.
  if (is("receiveVstEvents") || is("receiveVstMidiEvent"))
    return plugin.isSynth() || plugin.receivesMidi() ? 1 : -1;
  if (is("sendVstEvents") || is("sendVstMidiEvent")) return plugin.sendsMidi() ? 1 : -1;
  if (is("receiveVstTimeInfo")) return 1;
  if (is("bypass") || is("offline")) return -1;
  return 0;
}

// Indices count from 0 but the labels from 1: index 0 with the name "In" gives "In 1" and the
// short label "In1". A bad index or a null record returns 0 with nothing written.
intptr_t pinProperties(int32_t index, int32_t count, const char* name, void* ptr) {
  if (!validIndex(index, count) || ptr == nullptr) return 0;
  auto* pin = static_cast<PinProperties*>(ptr);
  std::memset(pin, 0, sizeof *pin);
  // Formed in full, then cut to the field sizes.
  char text[96];
  std::snprintf(text, sizeof text, "%s %d", name, static_cast<int>(index + 1));
  copyText(pin->label, text, sizeof pin->label - 1);
  std::snprintf(text, sizeof text, "%s%d", name, static_cast<int>(index + 1));
  copyText(pin->shortLabel, text, sizeof pin->shortLabel - 1);
  pin->flags = kPinIsActive;
  // Pins pair up as (0, 1), (2, 3) and so on, and only the first of a pair carries the stereo
  // flag. With count 3, pin 0 is flagged, pin 1 is odd, and pin 2 has no partner, so it stays
  // mono.
  if (index % 2 == 0 && index + 1 < count) pin->flags |= kPinIsStereo;
  return 1;
}

intptr_t parameterProperties(const Plugin& plugin, int32_t index, void* ptr) {
  if (!validIndex(index, plugin.parameterCount()) || ptr == nullptr) return 0;
  const ParamDescriptor& d = plugin.parameters()[static_cast<std::size_t>(index)];
  auto* properties = static_cast<ParameterProperties*>(ptr);
  // Whatever is not set below must read as zero, because flags tells the host which fields count.
  // A parameter that is neither integer, choice nor toggle ends up with its labels and flags 0,
  // and still returns 1.
  std::memset(properties, 0, sizeof *properties);
  copyText(properties->label, d.paramName.c_str(), kPropertiesLabelLimit);
  copyText(properties->shortLabel, d.paramName.c_str(), kPropertiesShortLabelLimit);
  if (d.kind == ParamKind::Integer || d.kind == ParamKind::Choice) {
    properties->flags = kParamUsesIntegerMinMax | kParamUsesIntStep;
    properties->minInteger = static_cast<int32_t>(d.minValue);
    properties->maxInteger = static_cast<int32_t>(d.maxValue);
    properties->stepInteger = 1;
    properties->largeStepInteger = 1;
  } else if (d.kind == ParamKind::Toggle) {
    properties->flags = kParamIsSwitch;
  }
  return 1;
}

// Text to plain value, not to the normalised 0..1 value that setParameter takes. No range is
// checked here; the number goes to the core as parsed. Returns 0, with the parameter unchanged,
// when the text does not fit.
intptr_t stringToParameter(Plugin& plugin, int32_t index, const char* text) {
  if (!validIndex(index, plugin.parameterCount()) || text == nullptr) return 0;
  const ParamDescriptor& d = plugin.parameters()[static_cast<std::size_t>(index)];
  // A choice is set by its position in the list: a match with the third entry stores 2.0. Its text
  // is never tried as a number, so "2" fails unless an entry is spelled that way.
  if (d.kind == ParamKind::Choice) {
    for (std::size_t i = 0; i < d.choices.size(); ++i) {
      if (d.choices[i] == text) {
        plugin.setPlainValue(index, static_cast<float>(i));
        return 1;
      }
    }
    return 0;
  }
  double value = 0.0;
  if (!mpc::parseNumber(text, value)) return 0;
  plugin.setPlainValue(index, static_cast<float>(value));
  return 1;
}

// Runs inside the dispatcher's try block, so cases may allocate and throw. Text requests with a
// bad index return 0 and leave the host's buffer as it was.
intptr_t dispatch(EffectFace& face, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  Plugin& plugin = face.core();
  const int32_t paramCount = plugin.parameterCount();
  switch (opcode) {
    case kClose:
      // Frees the core and the effect record along with the face, so plugin and the host's AEffect
      // pointer dangle from here on. Nothing may be touched before the return.
      delete &face;
      return 0;
    case kSetProgram:
      // A value beyond int32 names no program.
      if (std::in_range<int32_t>(value)) plugin.loadProgram(static_cast<int32_t>(value), face.renderMode());
      return 0;
    case kGetProgram:
      return plugin.currentProgram();
    case kGetProgramName:
      copyText(ptr, plugin.programName(plugin.currentProgram()), kProgramNameLimit);
      return 0;
    case kGetParamLabel:
      if (!validIndex(index, paramCount)) return 0;
      copyText(ptr, plugin.parameters()[static_cast<std::size_t>(index)].unitLabel.c_str(), kParamTextLimit);
      return 0;
    case kGetParamDisplay: {
      if (!validIndex(index, paramCount)) return 0;
      const std::string text = plugin.displayText(index);
      copyText(ptr, text.c_str(), kParamTextLimit);
      return 0;
    }
    case kGetParamName:
      if (!validIndex(index, paramCount)) return 0;
      copyText(ptr, plugin.parameters()[static_cast<std::size_t>(index)].paramName.c_str(), kParamTextLimit);
      return 0;
    case kSetSampleRate:
      plugin.setSampleRate(static_cast<double>(opt), face.renderMode());
      return 0;
    case kSetBlockSize:
      plugin.setBlockSize(static_cast<int32_t>(value));
      return 0;
    case kMainsChanged:
      // The render mode is asked from the host at the moment of resuming, on this thread, rather
      // than remembered from an earlier call.
      if (value != 0)
        plugin.resume(face.renderMode());
      else
        plugin.suspend();
      return 0;
    case kGetChunk: {
      // The address goes out through ptr and the size is the return value, so without ptr there is
      // no way to hand over a chunk and none is built.
      if (ptr == nullptr) return 0;
      const std::span<const uint8_t> chunk = plugin.buildChunk();
      // The host only reads it; the buffer is the calling thread's (plugin.h).
      *static_cast<void**>(ptr) = const_cast<uint8_t*>(chunk.data());
      return static_cast<intptr_t>(chunk.size());
    }
    case kSetChunk:
      // Must come before the cast: -1 would turn into the largest size_t and pass as a huge
      // length.
      if (value < 0) return 0;
      return plugin.loadChunk(ptr, static_cast<std::size_t>(value), face.renderMode()) ? 1 : 0;
    case kProcessEvents:
      // The answer is 1 whatever happens to the events, including a null or empty block.
      face.queueEvents(static_cast<const Events*>(ptr));
      return 1;
    case kCanBeAutomated:
      if (!validIndex(index, paramCount)) return 0;
      return plugin.parameters()[static_cast<std::size_t>(index)].automatable ? 1 : 0;
    case kString2Parameter:
      return stringToParameter(plugin, index, static_cast<const char*>(ptr));
    case kGetProgramNameIndexed: {
      if (index < 0) return 0;
      // A plug-in without programs still answers for index 0, in step with the single program that
      // pluginMain reports for it. There is no upper bound test here; a null name is what refuses
      // an index.
      if (plugin.programs().empty() && index != 0) return 0;
      const char* name = plugin.programName(index);
      if (name == nullptr) return 0;
      copyText(ptr, name, kProgramNameLimit);
      return 1;
    }
    case kGetInputProperties:
      return pinProperties(index, plugin.numInputs(), "In", ptr);
    case kGetOutputProperties:
      return pinProperties(index, plugin.numOutputs(), "Out", ptr);
    case kGetPlugCategory:
      return plugin.isSynth() ? kCategorySynth : kCategoryEffect;
    case kGetEffectName:
      copyText(ptr, plugin.effectName(), kEffectNameLimit);
      return 1;
    case kGetVendorString:
      copyText(ptr, plugin.vendorName(), kVendorTextLimit);
      return 1;
    case kGetProductString:
      // Same text as kGetEffectName under a larger limit: a 40-byte name is cut to 32 there and
      // arrives whole here.
      copyText(ptr, plugin.effectName(), kVendorTextLimit);
      return 1;
    case kGetVendorVersion:
      return plugin.vendorVersion();
    case kCanDo:
      return canDo(plugin, static_cast<const char*>(ptr));
    case kGetTailSize:
      return plugin.tailSize();
    case kGetParameterProperties:
      return parameterProperties(plugin, index, ptr);
    case kGetVstVersion:
      return kVstVersion;
    case kSetProcessPrecision:
      // Value 0 asks for 32-bit samples, which is accepted. Double precision is refused, matching
      // the null processDoubleReplacing in the record.
      return value == 0 ? 1 : 0;
    case kGetNumMidiInputChannels:
      return plugin.isSynth() || plugin.receivesMidi() ? kMidiChannels : 0;
    case kGetNumMidiOutputChannels:
      return plugin.sendsMidi() ? kMidiChannels : 0;
    default:
      return 0;
  }
}

}  // namespace

intptr_t dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  EffectFace* face = faceOf(effect);
  // kOpen gets 0 without reaching the switch, as do negative opcodes. A record whose object is
  // still null is answered the same way.
  if (face == nullptr || opcode <= kOpen || opcode > kHighestOpcode) return 0;
  try {
    return dispatch(*face, opcode, index, value, ptr, opt);
  } catch (...) {
    // Out of memory while forming a text or a chunk: the host gets the default answer.
    return 0;
  }
}

}  // namespace vst
