// The built plug-in exports VSTPluginMain and nothing else. The dynamic symbol table
// is read from the file itself, so the check runs for every target, also under qemu.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/host/test_host.h"

namespace {

// Reads the built binaries as raw ELF bytes and compares their exported names with the one entry
// point each may have, then loads the plug-in through TestHost to check the effect structure and
// two unusual hosts. exportedNames reads the whole file, picks the 32-bit or 64-bit layout from
// its class byte and lets definedDynamicSymbols walk the section headers. Every structure is
// fetched through readAt, so a truncated file ends the scan instead of reading past the buffer. A
// file that cannot be opened gives an empty vector and ends as "(not ELF)".
std::vector<char> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies a T out of the file, or returns false and leaves out unchanged. The room is found by
// subtraction once the offset is known to lie inside, so a huge offset cannot wrap a sum: in a
// 100-byte file, offset 98 leaves 2 bytes, too few for a 4-byte T.
template <typename T>
bool readAt(const std::vector<char>& file, uint64_t offset, T& out) {
  // 64-bit offsets also on a 32-bit target reading a 64-bit file.
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  // memcpy because the offset need not be aligned for T.
  std::memcpy(&out, file.data() + static_cast<std::size_t>(offset), sizeof(T));
  return true;
}

// Names of the defined global and weak symbols of the dynamic symbol table.
template <typename Ehdr, typename Shdr, typename Sym>
std::set<std::string> definedDynamicSymbols(const std::vector<char>& file,
                                            unsigned char (*bind)(unsigned char)) {
  std::set<std::string> names;
  Ehdr header;
  if (!readAt(file, 0, header)) return names;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Shdr section;
    if (!readAt(file, uint64_t{header.e_shoff} + i * header.e_shentsize, section)) return names;
    if (section.sh_type != SHT_DYNSYM) continue;
    Shdr strings;
    // The sh_link of a dynamic symbol table is the section index of its string table.
    if (!readAt(file, uint64_t{header.e_shoff} + uint64_t{section.sh_link} * header.e_shentsize, strings))
      return names;
    for (std::size_t s = 0; s < section.sh_size / sizeof(Sym); ++s) {
      Sym symbol;
      if (!readAt(file, uint64_t{section.sh_offset} + s * sizeof(Sym), symbol)) break;
      const unsigned char binding = bind(symbol.st_info);
      // Undefined entries are imports, and local ones are not visible to a loader; neither counts
      // as an export.
      if (symbol.st_shndx == SHN_UNDEF ||
          (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE))
        continue;
      const uint64_t at64 = uint64_t{strings.sh_offset} + symbol.st_name;
      if (at64 >= file.size()) continue;
      const auto at = static_cast<std::size_t>(at64);
      // strnlen stops at the end of the file, should a name lack its terminator.
      names.insert(std::string(file.data() + at, strnlen(file.data() + at, file.size() - at)));
    }
  }
  return names;
}

// ELF32_ST_BIND and ELF64_ST_BIND are macros and cannot be passed as the bind pointer. The binding
// is the high four bits: 0x12 gives 1, STB_GLOBAL.
unsigned char bind32(unsigned char info) { return ELF32_ST_BIND(info); }
unsigned char bind64(unsigned char info) { return ELF64_ST_BIND(info); }

std::set<std::string> exportedNames(const std::string& path) {
  const std::vector<char> file = readFile(path.c_str());
  EXPECT_GT(file.size(), static_cast<std::size_t>(EI_NIDENT));
  // The size is tested first, so the magic and the class byte can be read.
  if (file.size() <= EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return {"(not ELF)"};
  const bool is64 = file[EI_CLASS] == ELFCLASS64;
  EXPECT_EQ(is64, sizeof(void*) == 8) << "the plug-in is built for this target";
  return is64 ? definedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, bind64)
              : definedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, bind32);
}

TEST(Exports, OnlyVstPluginMain) {
  // Sets are compared whole: a missing entry point fails as well as an extra name.
  EXPECT_EQ(exportedNames(tessary::test::TestHost::pluginPath()), std::set<std::string>{"VSTPluginMain"});
}

#ifdef TESSARY_LV2_BINARY
// The LV2 build of the same code keeps the same rule with its own entry point.
TEST(Exports, Lv2BinaryOnlyLv2Descriptor) {
  EXPECT_EQ(exportedNames(TESSARY_LV2_BINARY), std::set<std::string>{"lv2_descriptor"});
}
#endif

#ifdef TESSARY_CLAP_BINARY
TEST(Exports, ClapBinaryOnlyClapEntry) {
  EXPECT_EQ(exportedNames(TESSARY_CLAP_BINARY), std::set<std::string>{"clap_entry"});
}
#endif

TEST(Exports, LoadsAndAnswersAsAnEffect) {
  tessary::test::TestHost host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  const vst::AEffect& e = *host.effect();
  EXPECT_EQ(e.magic, vst::kEffectMagic);
  EXPECT_EQ(e.numInputs, 2);
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.numParams, 197);
  EXPECT_EQ(e.numPrograms, 6);
  // Compared for equality, so an additional flag fails too.
  EXPECT_EQ(e.flags, vst::kFlagCanReplacing | vst::kFlagProgramChunks);
  EXPECT_EQ(e.uniqueID, 0x5451524E);
  EXPECT_EQ(e.version, 1000);
  EXPECT_EQ(e.initialDelay, 0);
  EXPECT_EQ(e.ioRatio, 1.0f);
  EXPECT_EQ(e.process, nullptr);
  EXPECT_NE(e.processReplacing, nullptr);
  EXPECT_EQ(e.processDoubleReplacing, nullptr);
  EXPECT_EQ(host.versionQueries(), 1);
}

tessary::test::HostOptions tooOldOptions() {
  tessary::test::HostOptions options;
  options.hostVersion = 0;
  return options;
}

tessary::test::HostOptions noCallbackOptions() {
  tessary::test::HostOptions options;
  options.withCallback = false;
  return options;
}

TEST(Exports, HostVersionAndNullCallback) {
  tessary::test::TestHost tooOld(tooOldOptions());
  EXPECT_FALSE(tooOld.loaded());
  // The one query shows that the host was asked before loading failed.
  EXPECT_EQ(tooOld.versionQueries(), 1);

  tessary::test::TestHost noCallback(noCallbackOptions());
  ASSERT_TRUE(noCallback.loaded());
  noCallback.resume();
  const tessary::test::StereoBuffer out = noCallback.process(tessary::test::impulse(256));
  EXPECT_EQ(out.frames(), 256u);
  EXPECT_EQ(noCallback.timeRequests(), 0);
}

}  // namespace
