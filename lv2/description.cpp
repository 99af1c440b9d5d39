/*
 * Turns the effect's parameters and programs into the text of the bundle's three Turtle files.
 * describeBundle calls manifestText, pluginText and presetsText, which share the prefixes, the
 * quoting and the preset URIs, so that the files refer to each other by the same names. Ports come
 * from portLayout, the same list Instance works from at run time, and a port's place in it is its
 * LV2 index. Each piece of a port is written without a closing separator, and the next piece
 * starts with its own " ;".
 */
#include "lv2/description.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "effect/parameter_layout.h"
#include "lv2/port_layout.h"
#include "lv2/uris.h"

namespace tessary::lv2 {

namespace {

// Opens all three files. A statement below that uses a prefix not declared here makes its file
// unreadable to a Turtle parser, so a new vocabulary needs its line here first.
constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix mod: <http://moddevices.com/ns/mod#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

// Room on the notify port for answers about all four files at the longest path.
constexpr int kNotifyBufferBytes = 24576;

// Puts a backslash before each quote and backslash and passes all other bytes unchanged. The text
// must therefore hold no line break, which this one-line form of a Turtle string cannot contain.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Null means the label has no entry here; parameterPort then writes no unit at all.
const char* lv2Unit(const std::string& label) {
  if (label == "dB") return "units:db";
  if (label == "%") return "units:pc";
  if (label == "Hz") return "units:hz";
  if (label == "ms") return "units:ms";
  if (label == "st") return "units:semitone12TET";
  return nullptr;
}

// The VST shows Pan as "L50" or "R50" with no unit: the share of the way to one
// side, which an LV2 host can only show as a percentage.
const char* lv2UnitOf(int32_t parameter, const mpc::ParamDescriptor& d) {
  // Slot parameters lie in equal blocks of kSlotParamCount, one block after the other, so the
  // remainder is the offset inside a slot and one test finds the Pan of every slot. The upper
  // bound keeps the wave parameters out, whose remainder could match by chance.
  if (parameter >= kFirstSlotParam && parameter < kFirstWaveParam &&
      (parameter - kFirstSlotParam) % kSlotParamCount == kSlotPan)
    return "units:pc";
  return lv2Unit(d.unitLabel);
}

// "Large Hall" ends in large-hall. The manifest and presets.ttl both call this, and a host links
// the two entries by the equal URI. Program names must differ in more than case, or a space
// against a hyphen, to get URIs of their own.
std::string presetUri(const std::string& programName) {
  std::string slug;
  for (const char c : programName)
    slug += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::string("<") + kPresetUriPrefix + slug + ">";
}

// Stops after the name with no " ;" or line break. What follows for the port must begin with " ;",
// or pluginText closes the bracket directly.
void portHead(std::ostringstream& out, const char* types, std::size_t index, const PortInfo& port) {
  out << "    a " << types << " ;\n"
      << "    lv2:index " << index << " ;\n"
      << "    lv2:symbol " << quoted(port.symbol) << " ;\n"
      << "    lv2:name " << quoted(port.name);
}

void parameterPort(std::ostringstream& out, int32_t parameter, const mpc::ParamDescriptor& d) {
  out << " ;\n    lv2:default " << turtleNumber(d.defaultValue) << " ;\n    lv2:minimum "
      << turtleNumber(d.minValue) << " ;\n    lv2:maximum " << turtleNumber(d.maxValue);
  switch (d.kind) {
    case mpc::ParamKind::Toggle:
      out << " ;\n    lv2:portProperty lv2:toggled";
      break;
    case mpc::ParamKind::Integer:
      out << " ;\n    lv2:portProperty lv2:integer";
      break;
    case mpc::ParamKind::Choice:
      out << " ;\n    lv2:portProperty lv2:integer, lv2:enumeration";
      // The position in the list is the value: three choices become scale points 0, 1 and 2.
      // Reordering the choices changes what a saved port value means.
      for (std::size_t k = 0; k < d.choices.size(); ++k)
        out << " ;\n    lv2:scalePoint [ rdfs:label " << quoted(d.choices[k]) << " ; rdf:value " << k << " ]";
      break;
    case mpc::ParamKind::Continuous:
      if (d.logarithmic) out << " ;\n    lv2:portProperty pprops:logarithmic";
      break;
  }
  if (const char* unit = lv2UnitOf(parameter, d)) out << " ;\n    units:unit " << unit;
}

// The Source a slot starts on: the built-in its default IR position picks.
int defaultSource(const mpc::Plugin& effect, int slot) {
  const auto& params = effect.parameters();
  const float category = params[static_cast<std::size_t>(slotParam(slot, kSlotCategory))].defaultValue;
  const float ir = params[static_cast<std::size_t>(slotParam(slot, kSlotIr))].defaultValue;
  const int source = sourceOfSelection(category, ir);
  // A negative source means the default selection is no built-in; the port then starts on choice
  // 0, since its minimum is 0.
  return source < 0 ? 0 : source;
}

void sourcePort(std::ostringstream& out, int defaultChoice) {
  out << " ;\n    lv2:default " << defaultChoice << " ;\n    lv2:minimum 0 ;\n    lv2:maximum "
      << kSourceChoiceCount - 1 << " ;\n    lv2:portProperty lv2:integer, lv2:enumeration";
  for (int k = 0; k < kSourceChoiceCount; ++k) {
    // The file choice takes its own label, so the table of built-in names is not indexed with
    // kSourceFile.
    const std::string_view label =
        k == kSourceFile ? std::string_view(kSourceFileLabel) : kBuiltinIrNames[static_cast<std::size_t>(k)];
    out << " ;\n    lv2:scalePoint [ rdfs:label " << quoted(label) << " ; rdf:value " << k << " ]";
  }
}

std::string pluginText(const mpc::Plugin& effect) {
  const std::vector<PortInfo> ports = portLayout(effect);
  std::ostringstream out;
  out << kPrefixes;
  for (int s = 0; s < kSlotCount; ++s) {
    // Each slot's file is a parameter set through patch messages rather than a port, because a
    // control port carries only a float. The label letter follows the slot number, so slot 0 is "A
    // File", and the URIs are listed again under patch:writable below.
    out << "<" << kSlotFileUris[s] << ">\n    a lv2:Parameter ;\n    rdfs:label \""
        << static_cast<char>('A' + s)
        << " File\" ;\n    rdfs:range atom:Path ;\n    mod:fileTypes \"ir\" .\n\n";
  }
  out << "<" << kPluginUri << ">\n"
      << "    a lv2:Plugin, lv2:ReverbPlugin ;\n"
      << "    doap:name " << quoted(effect.effectName()) << " ;\n"
      << "    doap:maintainer [ foaf:name " << quoted(effect.vendorName()) << " ] ;\n"
      << "    mod:brand " << quoted(effect.vendorName()) << " ;\n"
      << "    mod:label " << quoted(effect.effectName()) << " ;\n"
      << "    lv2:minorVersion 0 ;\n    lv2:microVersion 0 ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable, urid:map, work:schedule ;\n"
      << "    lv2:extensionData state:interface, work:interface ;\n"
      << "    patch:writable";
  for (int s = 0; s < kSlotCount; ++s) out << (s == 0 ? " " : ", ") << "<" << kSlotFileUris[s] << ">";
  out << " ;\n    lv2:port";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const PortInfo& port = ports[i];
    // Brackets are separated by commas, so only the first goes without one; the full stop after
    // the loop ends the whole plug-in statement.
    out << (i == 0 ? " [\n" : " , [\n");
    switch (port.kind) {
      case PortKind::AudioIn:
        portHead(out, "lv2:InputPort, lv2:AudioPort", i, port);
        break;
      case PortKind::AudioOut:
        portHead(out, "lv2:OutputPort, lv2:AudioPort", i, port);
        break;
      case PortKind::AtomIn:
        portHead(out, "lv2:InputPort, atom:AtomPort", i, port);
        // connectionOptional matches readControlPort and writeNotifyPort, which return at once
        // when their buffer is null.
        out << " ;\n    atom:bufferType atom:Sequence ;\n    atom:supports patch:Message ;\n"
            << "    lv2:designation lv2:control ;\n    lv2:portProperty lv2:connectionOptional";
        break;
      case PortKind::AtomOut:
        portHead(out, "lv2:OutputPort, atom:AtomPort", i, port);
        out << " ;\n    atom:bufferType atom:Sequence ;\n    atom:supports patch:Message ;\n"
            << "    lv2:designation lv2:control ;\n    lv2:portProperty lv2:connectionOptional ;\n"
            << "    rsz:minimumSize " << kNotifyBufferBytes;
        break;
      case PortKind::Latency:
        portHead(out, "lv2:OutputPort, lv2:ControlPort", i, port);
        // Instance::run writes 0 here in each block, so the range is the single value 0. Reporting
        // a real latency would need a wider maximum as well.
        out << " ;\n    lv2:designation lv2:latency ;\n    lv2:portProperty lv2:reportsLatency, "
               "lv2:integer, pprops:notOnGUI ;\n    lv2:minimum 0 ;\n    lv2:maximum 0";
        break;
      case PortKind::Parameter:
        portHead(out, "lv2:InputPort, lv2:ControlPort", i, port);
        parameterPort(out, port.parameter, effect.parameters()[static_cast<std::size_t>(port.parameter)]);
        break;
      case PortKind::Source:
        portHead(out, "lv2:InputPort, lv2:ControlPort", i, port);
        sourcePort(out, defaultSource(effect, port.slot));
        break;
      case PortKind::Wave:
        portHead(out, "lv2:OutputPort, lv2:ControlPort", i, port);
        out << " ;\n    lv2:minimum 0 ;\n    lv2:maximum 1";
        break;
      case PortKind::Freewheel:
        portHead(out, "lv2:InputPort, lv2:ControlPort", i, port);
        // Instance::run takes a value above 0.5 as offline rendering, so the default 0 leaves that
        // off.
        out << " ;\n    lv2:designation lv2:freeWheeling ;\n    lv2:portProperty lv2:toggled, "
               "pprops:notOnGUI ;\n    lv2:default 0.0 ;\n    lv2:minimum 0.0 ;\n    lv2:maximum 1.0";
        break;
    }
    out << "\n  ]";
  }
  out << " .\n";
  return out.str();
}

std::string presetsText(const mpc::Plugin& effect) {
  const std::vector<PortInfo> ports = portLayout(effect);
  std::ostringstream out;
  out << kPrefixes;
  for (const mpc::Program& program : effect.programs()) {
    // A program may store fewer values than there are parameters; those past its end take the
    // parameter's default.
    const auto plain = [&](int32_t index) {
      const auto i = static_cast<std::size_t>(index);
      return i < program.plainValues.size() ? program.plainValues[i] : effect.parameters()[i].defaultValue;
    };
    out << presetUri(program.programName) << "\n    a pset:Preset ;\n    lv2:appliesTo <" << kPluginUri
        << "> ;\n    rdfs:label " << quoted(program.programName) << " ;\n    lv2:port";
    bool first = true;
    for (const PortInfo& port : ports) {
      std::string value;
      if (port.kind == PortKind::Parameter) {
        value = turtleNumber(plain(port.parameter));
      } else if (port.kind == PortKind::Source) {
        // A program stores a category and an IR position, while the port holds one choice, so the
        // pair is converted here. A selection that is no built-in falls back to the slot's default
        // source.
        const int source = sourceOfSelection(plain(slotParam(port.slot, kSlotCategory)),
                                             plain(slotParam(port.slot, kSlotIr)));
        value = turtleNumber(static_cast<float>(source < 0 ? defaultSource(effect, port.slot) : source));
      } else {
        // Audio, atom, output and freewheel ports have no value to store in a preset.
        continue;
      }
      out << (first ? " [\n" : " , [\n") << "        lv2:symbol " << quoted(port.symbol)
          << " ;\n        pset:value " << value << "\n    ]";
      // Tracks entries written, not ports seen; with the port index instead, a skipped first port
      // would leave a comma before the first entry.
      first = false;
    }
    out << " .\n\n";
  }
  return out.str();
}

std::string manifestText(const mpc::Plugin& effect, const std::string& binaryName) {
  std::ostringstream out;
  out << kPrefixes << "<" << kPluginUri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binaryName
      << "> ;\n    rdfs:seeAlso <tessary.ttl> .\n";
  // Hosts read the manifest first and follow seeAlso for the rest, so each preset is announced
  // here under its URI. The two file names must match those the description tool writes.
  for (const mpc::Program& program : effect.programs()) {
    out << "\n"
        << presetUri(program.programName) << "\n    a pset:Preset ;\n    lv2:appliesTo <" << kPluginUri
        << "> ;\n    rdfs:seeAlso <presets.ttl> .\n";
  }
  return out.str();
}

}  // namespace

std::string turtleNumber(float value) {
  char text[40];
  // Tries the shortest form first; 9 significant digits are enough for any finite float. 0.1f
  // stops at 6 digits as "0.1", while a third needs 8 and gives "0.33333334".
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (static_cast<float>(std::strtod(text, nullptr)) == value) break;
  }
  // Always a decimal or double literal: hosts read an integer literal as an
  // atom:Int, which not all of them turn into a control value.
  std::string number(text);
  // 20000 prints as "20000" and becomes "20000.0"; 1000000 prints as "1e+06", already a double
  // literal, and stays. The "n" leaves "inf" and "nan" without a suffix.
  if (number.find_first_of(".eEn") == std::string::npos) number += ".0";
  return number;
}

BundleText describeBundle(const mpc::Plugin& effect, const std::string& binaryName) {
  // The order must follow the fields of BundleText: all three are strings, so a swap would compile
  // and put text into the wrong file.
  return {manifestText(effect, binaryName), pluginText(effect), presetsText(effect)};
}

}  // namespace tessary::lv2
