// restore_in_fresh_process STATE PROJECT_FOLDER OUT.wav NOTICES.txt
//
// A fresh host process as a user's next session is: a new instance takes the
// ports of the moved-project test, restores STATE with abstract paths taken
// relative to PROJECT_FOLDER, activates and renders the test signal in engine
// blocks. Writes the render and the slot files the plug-in announced (one
// "slot path" a line); the test that started it compares them.
#include <cstdio>
#include <fstream>

#include "tests/lv2/moved_project.h"

int main(int argc, char** argv) {
  using namespace tessary::test;
  if (argc != 5) {
    std::fprintf(stderr, "usage: restore_in_fresh_process STATE PROJECT_FOLDER OUT.wav NOTICES.txt\n");
    return 2;
  }
  Lv2State state;
  if (!readState(argv[1], state)) {
    std::fprintf(stderr, "cannot read the state %s\n", argv[1]);
    return 1;
  }
  Lv2Host host(48000.0);
  if (!host.loaded()) {
    std::fprintf(stderr, "%s\n", host.loadError().c_str());
    return 1;
  }
  playSlotFiles(host);
  // Restored before activation here; the other state tests restore after it.
  if (!host.restore(state, argv[2])) {
    std::fprintf(stderr, "the plug-in refused the state\n");
    return 1;
  }
  host.activate();
  const StereoBuffer output = host.process(movedProjectSignal(), kEngineBlock);
  writeFloatWav(argv[3], 48000, output.left, output.right);
  std::ofstream notices(argv[4]);
  for (const auto& notice : host.takeNotices()) notices << notice.slot << ' ' << notice.path << '\n';
  return notices ? 0 : 1;
}
