/*
 * Builds named byte streams that DispatcherScript decodes back into host calls. Two small writers
 * append the fixed bytes of a dispatcher call or an audio block, and any payload must follow its
 * call directly, since the script reads it from the same stream. A change to the script's encoding
 * must be matched here.
 */
#pragma once
// Seeds for the dispatcher fuzz target, in the byte language of
// dispatcher_script.h: every opcode of the interface with and without its
// buffer, parameter traffic, a state restored, odd rates followed by audio.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vst/vst_abi.h"

namespace tessary::fuzz {

inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> dispatcherSeeds(
    const std::vector<std::uint8_t>& state) {
  using Bytes = std::vector<std::uint8_t>;
  // kind, index, value, pointer, option: index and value are stored plus 2.
  const auto call = [](Bytes& out, int32_t opcode, int index, int value, std::uint8_t pointer,
                       std::uint8_t option) {
    // Undoes the script's offsets: opcode -1 becomes kind 0, index 5 becomes 7. Values above 125
    // would be read as edge values instead.
    out.insert(out.end(), {static_cast<std::uint8_t>(opcode + 1), static_cast<std::uint8_t>(index + 2),
                           static_cast<std::uint8_t>(value + 2), pointer, option});
  };
  const auto audio = [](Bytes& out, int frames) {
    // Shape 0 is even, so output goes to separate buffers. The frame count is little-endian: 300
    // becomes 44, 1.
    out.insert(out.end(),
               {220, 0, static_cast<std::uint8_t>(frames & 0xFF), static_cast<std::uint8_t>(frames >> 8)});
  };
  std::vector<std::pair<std::string, Bytes>> seeds;

  Bytes every;
  for (int32_t opcode = -1; opcode <= 80; ++opcode) {
    if (opcode == vst::kClose) continue;
    call(every, opcode, 0, 0, 0, 0);
    call(every, opcode, 1, 1, 24, 1);
  }
  audio(every, 512);
  seeds.emplace_back("every-opcode", every);

  Bytes texts;
  for (const char* text : {"receiveVstTimeInfo", "Reverb", "42.5 dB", "bypass"}) {
    const std::string t = text;
    for (const int32_t opcode : {vst::kCanDo, vst::kString2Parameter}) {
      // The pointer byte doubles as the text length, modulo 64, so "Reverb" passes 6 and its six
      // bytes follow.
      call(texts, opcode, opcode == vst::kCanDo ? 0 : 5, 0, static_cast<std::uint8_t>(t.size()), 0);
      texts.insert(texts.end(), t.begin(), t.end());
    }
  }
  seeds.emplace_back("texts", texts);

  Bytes restore;
  call(restore, vst::kSetChunk, 0, 0, 1, 0);
  // The length has two bytes, so the state must stay within 65535 bytes.
  restore.push_back(static_cast<std::uint8_t>(state.size() & 0xFF));
  restore.push_back(static_cast<std::uint8_t>(state.size() >> 8));
  restore.insert(restore.end(), state.begin(), state.end());
  audio(restore, 300);
  call(restore, vst::kGetChunk, 0, 0, 1, 0);
  seeds.emplace_back("restore", restore);

  Bytes rates;
  // Option bytes below 16 pick from kEdgeOptions, so this covers NaN and the infinities too.
  for (std::uint8_t option = 0; option < 16; ++option) {
    call(rates, vst::kSetSampleRate, 0, 0, 0, option);
    call(rates, vst::kMainsChanged, 0, 1, 0, 0);
    audio(rates, 129);
  }
  seeds.emplace_back("rates", rates);

  Bytes traffic;
  for (int i = 0; i < 16; ++i) {
    // The stored index runs from 0 to 195, which the script reads as -2 to 193.
    traffic.insert(traffic.end(), {200, static_cast<std::uint8_t>(i * 13), 0x00, 0x00, 0xC0, 0x7F});  // NaN
    traffic.insert(traffic.end(), {240, static_cast<std::uint8_t>(i * 13)});
    // Pointer byte 3 asks for three events: a MIDI note, a null pointer and a foreign type, 201.
    call(traffic, vst::kProcessEvents, 0, 0, 3, 0);
    traffic.insert(traffic.end(), {1, 5, 0, 0, 0, 0x90, 60, 100, 0, 201, 1, 0, 0, 0, 0xC0, 1, 0});
    audio(traffic, 64 * i + 1);
  }
  seeds.emplace_back("traffic", traffic);
  return seeds;
}

}  // namespace tessary::fuzz
