// `tessary info`: what a host sees of the plug-in.

#include <cstdio>
#include <string>

#include "tools/commands/commands.h"
#include "tools/session/plugin_setup.h"
#include "tools/session/session.h"

namespace tessary {

namespace {

// Also the rate behind the "at 48 kHz" wording and the division in the tail line below, so the
// three have to change together.
constexpr double kInfoRate = 48000.0;

// The sign alone decides: above zero is yes, below is no, and zero means the plug-in gave no
// definite answer.
const char* answer(int32_t canDo) { return canDo > 0 ? "yes" : canDo < 0 ? "no" : "don't know"; }

}  // namespace

int runInfo(const Options& options) {
  // Made ready like a render, so display texts and wave values show what the
  // plug-in built rather than its start-up state.
  SessionSetup setup;
  setup.sampleRate = kInfoRate;
  std::unique_ptr<PluginHost> plugin = openReadyPlugin(options, setup);
  // A reference into the loaded plug-in, valid only while `plugin` is alive.
  const vst::AEffect& effect = *plugin->effect();
  const int32_t tail = plugin->tailSize();
  const intptr_t category = plugin->dispatch(vst::kGetPlugCategory);

  std::printf("plug-in      %s\n", plugin->path().c_str());
  std::printf("name         %s\n", plugin->effectName().c_str());
  std::printf("product      %s\n", plugin->productName().c_str());
  std::printf("vendor       %s\n", plugin->vendorName().c_str());
  std::printf("version      %d (record %d)\n", plugin->vendorVersion(), effect.version);
  // The same 32 bits twice, as four characters and in hex; the cast gives %X the unsigned type it
  // expects.
  std::printf("unique id    '%s' (0x%08X)\n", fourCharCode(effect.uniqueID).c_str(),
              static_cast<unsigned>(effect.uniqueID));
  // dispatch() results are pointer-sized, wider than int on 64-bit systems, so they are narrowed
  // before they meet %d.
  std::printf("VST version  %d\n", static_cast<int>(plugin->dispatch(vst::kGetVstVersion)));
  std::printf("category     %s\n", category == vst::kCategoryEffect  ? "effect"
                                   : category == vst::kCategorySynth ? "instrument"
                                                                     : "other");
  std::printf("audio        %d in, %d out\n", effect.numInputs, effect.numOutputs);
  std::printf("flags        %s%s%s%s\n",
              (effect.flags & vst::kFlagCanReplacing) ? "replacing" : "no-replacing",
              (effect.flags & vst::kFlagProgramChunks) ? ", program chunks" : "",
              (effect.flags & vst::kFlagHasEditor) ? ", editor" : ", no editor",
              (effect.flags & vst::kFlagIsSynth) ? ", instrument" : "");
  std::printf("latency      %d samples\n", effect.initialDelay);
  // A tail of 96000 samples, for example, reads as 2.00 s.
  std::printf("tail         %d samples (%.2f s at 48 kHz)\n", tail, tail / 48000.0);
  std::printf("MIDI         %d in, %d out channels\n",
              static_cast<int>(plugin->dispatch(vst::kGetNumMidiInputChannels)),
              static_cast<int>(plugin->dispatch(vst::kGetNumMidiOutputChannels)));
  // No line break yet: the loop appends its answers to this line, and the print after it ends the
  // line.
  std::printf("canDo       ");
  for (const char* what : {"receiveVstTimeInfo", "receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                           "sendVstMidiEvent", "bypass", "offline"}) {
    std::printf(" %s=%s", what, answer(plugin->canDo(what)));
  }
  std::printf("\n\nparameters (%d): index, id, name, value, unit\n", plugin->numParams());
  const std::vector<std::string> ids = parameterIds(*plugin);
  for (int32_t i = 0; i < plugin->numParams(); ++i) {
    // The id list may be shorter than the parameter list; the parameters beyond its end show "-"
    // instead of being read out of range.
    const std::string id = size_t(i) < ids.size() ? ids[size_t(i)] : "-";
    std::string display = plugin->paramDisplay(i);
    if (display.empty()) {  // a value without a text of its own (Tessary's wave overview)
      char value[32];
      std::snprintf(value, sizeof value, "[%.3f]", double(plugin->parameter(i)));
      display = value;
    }
    char line[256];
    // Padding lines the columns up but does not cut longer texts, which push the rest of their row
    // to the right. A row longer than 255 characters is cut at the buffer's end.
    std::snprintf(line, sizeof line, "  %3d  %-10s %-16s %-14s %s", i, id.c_str(),
                  plugin->paramName(i).c_str(), display.c_str(), plugin->paramLabel(i).c_str());
    std::string text = line;
    // A parameter without a unit leaves the padding of the value column at the end of the row, and
    // this trims it. The row always holds its index digits, so something remains.
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
  }
  // Asked after openReadyPlugin(), so the star below marks the program in force once the
  // command-line options have been applied. An index outside the list marks none.
  const int32_t current = static_cast<int32_t>(plugin->dispatch(vst::kGetProgram));
  std::printf("\nprograms (%d)\n", plugin->numPrograms());
  for (int32_t i = 0; i < plugin->numPrograms(); ++i) {
    std::printf("  %c %d  %s\n", i == current ? '*' : ' ', i, plugin->programNameIndexed(i).c_str());
  }
  return 0;
}

}  // namespace tessary
