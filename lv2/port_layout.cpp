#include "lv2/port_layout.h"

#include <cmath>
#include <cstdio>

namespace tessary::lv2 {

namespace {

bool replacedBySource(int32_t parameter) {
  if (parameter < kFirstSlotParam || parameter >= kFirstWaveParam) return false;
  const int32_t offset = (parameter - kFirstSlotParam) % kSlotParamCount;
  return offset == kSlotType || offset == kSlotPack || offset == kSlotIr;
}

// Counted from 1 as the names are ("A Wave 01"): the VST ids count from 0, but an
// output's symbol is in no session or preset, and a symbol that disagrees with
// the name beside it in a host's list reads like a fault.
std::string waveSymbol(int32_t parameter) {
  const int32_t offset = parameter - kFirstWaveParam;
  char symbol[16];
  std::snprintf(symbol, sizeof symbol, "%c_wave%02d", 'a' + offset / kWaveSectionCount,
                offset % kWaveSectionCount + 1);
  return symbol;
}

}  // namespace

std::vector<PortInfo> portLayout(const mpc::Plugin& effect) {
  std::vector<PortInfo> ports = {
      {PortKind::AudioIn, "in_l", "In L"},       {PortKind::AudioIn, "in_r", "In R"},
      {PortKind::AudioOut, "out_l", "Out L"},    {PortKind::AudioOut, "out_r", "Out R"},
      {PortKind::AtomIn, "control", "Control"},  {PortKind::AtomOut, "notify", "Notify"},
      {PortKind::Latency, "latency", "Latency"},
  };
  const int32_t count = std::min(effect.parameterCount(), kParamCount);
  for (int32_t p = 0; p < count; ++p) {
    const mpc::ParamDescriptor& d = effect.parameters()[static_cast<std::size_t>(p)];
    if (replacedBySource(p)) continue;
    if (p >= kFirstWaveParam) {
      ports.push_back({PortKind::Wave, waveSymbol(p), d.paramName, p});
    } else if (p >= kFirstSlotParam && (p - kFirstSlotParam) % kSlotParamCount == kSlotCategory) {
      const int slot = (p - kFirstSlotParam) / kSlotParamCount;
      const char letter = static_cast<char>('a' + slot);
      ports.push_back({PortKind::Source, std::string(1, letter) + "_source",
                       std::string(1, static_cast<char>('A' + slot)) + " Source", -1, slot});
    } else {
      ports.push_back({PortKind::Parameter, d.paramId, d.paramName, p});
    }
  }
  ports.push_back({PortKind::Freewheel, "freewheel", "Freewheel"});
  return ports;
}

int sourceOfSelection(float category, float irPosition) {
  if (std::lround(category) != kBuiltinCategory) return -1;
  const long generator = std::lround(irPosition * 11.0f);
  if (generator < 0 || generator >= kBuiltinIrCount) return -1;
  // Only a position a Source port itself writes counts as that built-in.
  if (builtinIrPosition(static_cast<int>(generator)) != irPosition) return -1;
  return static_cast<int>(generator);
}

}  // namespace tessary::lv2
