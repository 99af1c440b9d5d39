#pragma once
// Which LV2 port is which part of the effect. The plug-in's description, its
// presets and the running instance all take their ports from portLayout, so
// the index, symbol and range a host reads always name what the binary does.
//
//   0..3     audio: in_l, in_r, out_l, out_r
//   4        control: atom input (patch messages for the slots' files)
//   5        notify: atom output (their answers)
//   6        latency: always 0
//   7..95    input controls: the host-writable parameters in parameter order,
//            each slot's Category, Type, Pack and IR replaced by one Source
//   96..191  output controls: the 96 wave values
//   192      freewheel: the host's "faster than real time" (last, so that the
//            ports before it keep the indices they had without it)

#include <cstdint>
#include <string>
#include <vector>

#include "effect/builtin_choice.h"
#include "effect/parameter_layout.h"
#include "plugin/plugin.h"

namespace tessary::lv2 {

enum class PortKind { AudioIn, AudioOut, AtomIn, AtomOut, Latency, Parameter, Source, Wave, Freewheel };

struct PortInfo {
  PortKind kind = PortKind::Parameter;
  std::string symbol;  // unique, a C identifier
  std::string name;
  int32_t parameter = -1;  // Parameter and Wave: the effect's parameter index
  int slot = -1;           // Source: the slot it chooses for
};

inline constexpr uint32_t kInLeftPort = 0;
inline constexpr uint32_t kInRightPort = 1;
inline constexpr uint32_t kOutLeftPort = 2;
inline constexpr uint32_t kOutRightPort = 3;
inline constexpr uint32_t kControlPort = 4;
inline constexpr uint32_t kNotifyPort = 5;
inline constexpr uint32_t kLatencyPort = 6;
inline constexpr uint32_t kFirstControlPort = 7;

// A slot's Source picks one of the built-in IRs by generator number, or its file
// (the number after the last built-in).
inline constexpr int kSourceFile = kBuiltinIrCount;
inline constexpr int kSourceChoiceCount = kSourceFile + 1;
inline constexpr const char* kSourceFileLabel = "File";

// Each slot's four selection parameters become one Source port.
inline constexpr int32_t kSlotInputPortCount = kSlotParamCount - 3;
inline constexpr uint32_t kInputControlCount = kGlobalParamCount + kSlotCount * kSlotInputPortCount;
inline constexpr uint32_t kFirstWavePort = kFirstControlPort + kInputControlCount;
inline constexpr uint32_t kWavePortEnd = kFirstWavePort + kSlotCount * kWaveSectionCount;
inline constexpr uint32_t kFreewheelPort = kWavePortEnd;
inline constexpr uint32_t kPortCount = kFreewheelPort + 1;
static_assert(kFirstWavePort == 96 && kFreewheelPort == 192);

// The ports of an effect whose parameters are Tessary's (parameter_table.cpp).
// Called from any non-real-time thread (instantiate, the description tool): allocates.
std::vector<PortInfo> portLayout(const mpc::Plugin& effect);

// The Source choice a slot's four selection values make: the built-in they
// pick when they pick one by the Built-in category, else none (-1).
// Called from any thread; pure.
int sourceOfSelection(float category, float irPosition);

}  // namespace tessary::lv2
