// Patch messages whose sizes lie, through the plug-in's control port as a
// host, or another plug-in's output routed into ours, may send them: run()
// returns at once, reads a message only when every part of it lies within
// its container, and goes on serving the messages of later blocks.
#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "lv2/uris.h"
#include "tests/lv2/atom_bytes.h"
#include "tests/lv2/lv2_fixture.h"

namespace tessary::test {
namespace {

// Runs `blocks` engine blocks; a run() that spins would hang the suite, so
// past a bound the test fails and the process ends.
std::vector<Lv2Host::FileNotice> runBlocks(Lv2Host& host, int blocks) {
  auto running = std::async(std::launch::async, [&] {
    std::vector<Lv2Host::FileNotice> notices;
    for (int b = 0; b < blocks; ++b) {
      host.process(silence(kEngineBlock), kEngineBlock);
      for (auto& n : host.takeNotices()) notices.push_back(n);
    }
    return notices;
  });
  if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "run() did not return";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return running.get();
}

TEST(Lv2Atoms, LyingSizesReturnAtOnceAndOnlyWhatFitsIsRead) {
  Lv2Host host;
  ASSERT_TRUE(host.loaded()) << host.loadError();
  host.activate();
  const PatchUrids u{host.map(LV2_ATOM__Object), host.map(LV2_ATOM__URID),
                     host.map(LV2_ATOM__Path),   host.map(LV2_PATCH__Set),
                     host.map(LV2_PATCH__Get),   host.map(LV2_PATCH__property),
                     host.map(LV2_PATCH__value), host.map(lv2::kSlotFileUris[0])};
  // A file the plug-in refuses: a message it reads is answered with slot A's
  // file as it was, one it does not read with nothing.
  const std::string path = "no/such/hall.wav";
  const auto pathSize = static_cast<uint32_t>(path.size() + 1);
  const uint32_t exact = kSetBytesBeforePath + pathSize;
  const uint32_t padded = (exact + 7) & ~7u;

  const auto firstPropertyClaims = [&](uint32_t size) {
    AtomBytes body;
    body.u32(0).u32(u.patchSet).property(u.property, size, u.urid).u32(u.slotFile).pad();
    body.property(u.value, pathSize, u.path).text(path).u32(0);
    return objectEvent(u, body, exact);
  };
  AtomBytes nestedLies;
  nestedLies.u32(0).u32(u.patchSet).property(u.property, 4, u.urid).u32(u.slotFile).pad();
  nestedLies.property(u.value, 24, u.object).u32(0).u32(0).property(u.property, 0xFFFFFFF0u, u.path);
  AtomBytes nestedPastOuter;
  nestedPastOuter.u32(0).u32(u.patchSet).property(u.property, 4, u.urid).u32(u.slotFile).pad();
  nestedPastOuter.property(u.value, 0x100, u.object).u32(0).u32(0);
  AtomBytes cutInHeader = objectEvent(u, patchSetBody(u, path, pathSize), padded);
  cutInHeader.bytes.resize(12);

  struct Case {
    const char* what;
    AtomBytes events;
    bool read;
  };
  const Case cases[] = {
      {"as a host writes it", objectEvent(u, patchSetBody(u, path, pathSize), padded), true},
      {"first property claims 0xFFFFFFF0", firstPropertyClaims(0xFFFFFFF0u), false},
      {"first property claims 0xFFFFFFF8", firstPropertyClaims(0xFFFFFFF8u), false},
      {"first property claims 0x100", firstPropertyClaims(0x100u), false},
      {"first property claims 0x7FFFFFFF", firstPropertyClaims(0x7FFFFFFFu), false},
      {"value ends exactly at the object's end", objectEvent(u, patchSetBody(u, path, pathSize), exact),
       true},
      {"value one byte past the object", objectEvent(u, patchSetBody(u, path, pathSize + 1), exact), false},
      {"object one byte past the sequence", objectEvent(u, patchSetBody(u, path, pathSize), padded + 1),
       false},
      {"object claims 0xFFFFFFF0", objectEvent(u, patchSetBody(u, path, pathSize), 0xFFFFFFF0u), false},
      {"object too short for its own head", objectEvent(u, patchSetBody(u, path, pathSize), 4), false},
      {"sequence ends inside an event's header", cutInHeader, false},
      {"nested object whose property lies", objectEvent(u, nestedLies, uint32_t(nestedLies.bytes.size())),
       false},
      {"nested object past its container",
       objectEvent(u, nestedPastOuter, uint32_t(nestedPastOuter.bytes.size())), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.sendRawEvents(c.events.bytes);
    const auto notices = runBlocks(host, 4);
    EXPECT_EQ(notices.size(), c.read ? 1u : 0u);
    // The next block's messages are served as ever.
    host.sendGet();
    EXPECT_EQ(runBlocks(host, 2).size(), static_cast<std::size_t>(kSlotCount));
  }
}

}  // namespace
}  // namespace tessary::test
