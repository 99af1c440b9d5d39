// Preset files: what we write is the published chunk-program layout, and what
// hosts write (program chunks, bank chunks, parameter lists) reads back.

#include "tools/session/fxp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tessary {
namespace {

// Builds preset files by hand, byte by byte, and holds them against encodeChunkProgram and
// decodePreset. The numbers in these files are stored highest byte first, whatever the machine,
// which is why the words go through this helper. Writing is compared with a hand-made file, so a
// mistake shared by encoder and decoder cannot hide behind a round trip. The damaged files of the
// last test are mostly cut or altered from one good encoding.
std::vector<uint8_t> bigEndian(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(w >> shift));
  }
  return out;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

TEST(Fxp, ChunkProgramHasThePublishedLayout) {
  Preset preset;
  preset.pluginId = 0x5451524E;
  preset.pluginVersion = 1000;
  preset.programName = "Tape Lab";
  preset.chunk = {'M', 'P', 'C', 'P', 1, 2, 3};
  const std::vector<uint8_t> bytes = encodeChunkProgram(preset, 197);

  std::vector<uint8_t> expected = {'C', 'c', 'n', 'K'};
  // The size field leaves out the tag and itself: 56 bytes of header, 4 of chunk size and 7 of
  // chunk make 67, less 8 is 59.
  append(expected, bigEndian({56 + 4 + 7 - 8}));
  append(expected, {'F', 'P', 'C', 'h'});
  // In order: format version, plug-in id, plug-in version and number of parameters.
  append(expected, bigEndian({1, 0x5451524E, 1000, 197}));
  // The name field is 28 bytes wide, and the unused rest must be zero.
  std::vector<uint8_t> name(28, 0);
  std::memcpy(name.data(), "Tape Lab", 8);
  append(expected, name);
  append(expected, bigEndian({7}));
  append(expected, preset.chunk);
  EXPECT_EQ(bytes, expected);
}

TEST(Fxp, ChunkProgramRoundTrips) {
  Preset preset;
  preset.pluginId = 0x5451524E;
  preset.pluginVersion = 1000;
  preset.programName = "A name longer than the twenty-seven bytes a program file keeps";
  // The cast wraps at 256, and as 7 is odd the pattern runs through all 256 byte values, zero
  // included, before it repeats.
  for (int i = 0; i < 3000; ++i) preset.chunk.push_back(uint8_t(i * 7));
  std::string error;
  const std::optional<Preset> back = decodePreset(encodeChunkProgram(preset, 197), error);
  ASSERT_TRUE(back) << error;
  EXPECT_TRUE(back->isChunk);
  EXPECT_EQ(back->pluginId, preset.pluginId);
  EXPECT_EQ(back->pluginVersion, 1000);
  // The last of the field's 28 bytes is kept for the terminating zero, so a long name is cut to
  // 27.
  EXPECT_EQ(back->programName, preset.programName.substr(0, 27));
  EXPECT_EQ(back->chunk, preset.chunk);
}

TEST(Fxp, ReadsBankChunksAndParameterLists) {
  // A bank chunk: header, numPrograms, currentProgram, 124 reserved bytes, size, chunk.
  std::vector<uint8_t> bank = {'C', 'c', 'n', 'K'};
  // The bank header with its chunk size takes 160 bytes: 12 + 20 + 124 + 4.
  append(bank, bigEndian({160 + 3 - 8}));
  append(bank, {'F', 'B', 'C', 'h'});
  append(bank, bigEndian({2, 0x41424344, 7, 6, 0}));
  append(bank, std::vector<uint8_t>(124, 0));
  append(bank, bigEndian({3}));
  append(bank, {9, 8, 7});
  std::string error;
  std::optional<Preset> preset = decodePreset(bank, error);
  ASSERT_TRUE(preset) << error;
  EXPECT_EQ(preset->pluginId, 0x41424344);
  EXPECT_EQ(preset->chunk, (std::vector<uint8_t>{9, 8, 7}));

  // A parameter-list program: numParams, name, then one big-endian float each.
  std::vector<uint8_t> list = {'C', 'c', 'n', 'K'};
  // Two floats of 4 bytes follow the 56-byte header, and here there is no chunk size field.
  append(list, bigEndian({56 + 8 - 8}));
  append(list, {'F', 'x', 'C', 'k'});
  append(list, bigEndian({1, 0x41424344, 1, 2}));
  append(list, std::vector<uint8_t>(28, 0));
  append(list, bigEndian({0x3F000000, 0x3F800000}));  // 0.5, 1.0
  preset = decodePreset(list, error);
  ASSERT_TRUE(preset) << error;
  // Tells the reader of a Preset that the values are in parameters and not in chunk.
  EXPECT_FALSE(preset->isChunk);
  EXPECT_EQ(preset->parameters, (std::vector<float>{0.5f, 1.0f}));
}

TEST(Fxp, RejectsWhatIsNotAPreset) {
  Preset preset;
  preset.pluginId = 1;
  preset.chunk = {1, 2, 3, 4};
  const std::vector<uint8_t> good = encodeChunkProgram(preset, 1);
  std::vector<uint8_t> wrongKind = good;
  // Byte 8 starts the tag that tells the kinds of file apart.
  wrongKind[8] = 'X';
  std::vector<uint8_t> oversizedChunk = good;
  // The chunk size fills bytes 56 to 59, so this is its lowest byte: 4 becomes 5.
  oversizedChunk[59] = 5;  // announces one byte more than there is
  // The good file has 64 bytes. The cut at 40 falls inside the name, and the cut at 56 comes just
  // before the chunk size.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"a WAVE file", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"no chunk size", std::vector<uint8_t>(good.begin(), good.begin() + 56)},
      {"chunk cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"chunk size too large", oversizedChunk},
      {"unknown kind", wrongKind},
  };
  for (const auto& c : cases) {
    // A fresh string for each case, so a text found in it must come from this call.
    std::string error;
    EXPECT_FALSE(decodePreset(c.bytes, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace
}  // namespace tessary
