#pragma once
// A small LV2 host for tests. With lilv (native builds) it finds the bundle
// of this build through its description, so every port index, symbol, range
// and preset the test uses comes from the Turtle files and is checked against
// the binary by running it. Without lilv (the ARM suites, whose sysroots have
// none) it opens the binary directly and takes ports and presets from the
// same port layout and programs the description tool writes.
//
// It offers what Tessary asks of a host: URID map, the worker (run's requests
// are served right after the block, their answers delivered before the next),
// atom ports for patch messages, and state save and restore with path mapping.
//
//   Lv2Host host;                       // 48 kHz, instantiated, not active
//   host.setControl("mix", 100.0f);
//   host.activate();
//   StereoBuffer out = host.process(impulse(4096), 128);

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/host/test_host.h"

namespace tessary::test {

struct Lv2Port {
  uint32_t index = 0;
  std::string symbol;
  bool input = false;
  bool audio = false;
  bool atom = false;
  bool control = false;
  float minimum = 0.0f;
  float maximum = 1.0f;
  float defaultValue = 0.0f;
};

struct Lv2Preset {
  std::string name;
  std::map<std::string, float> values;  // by port symbol
};

// One stored state value, as the host keeps it.
struct Lv2StateValue {
  std::string type;  // URI of the atom type
  std::vector<uint8_t> bytes;
  uint32_t flags = 0;
};
using Lv2State = std::map<std::string, Lv2StateValue>;  // by key URI

class Lv2Host {
 public:
  explicit Lv2Host(double sampleRate = 48000.0);
  ~Lv2Host();
  Lv2Host(const Lv2Host&) = delete;
  Lv2Host& operator=(const Lv2Host&) = delete;

  bool loaded() const { return instance_ != nullptr; }
  const std::string& loadError() const { return loadError_; }
  // The bundle's folder and its binary in this build.
  static std::string bundlePath();
  // Whether ports and presets come from the description (lilv) or the layout.
  static bool readsDescription();

  const std::vector<Lv2Port>& ports() const { return ports_; }
  const Lv2Port* port(const std::string& symbol) const;
  const std::vector<Lv2Preset>& presets() const { return presets_; }

  // The value an input control port holds for the next block.
  void setControl(const std::string& symbol, float value);
  // What an output control port held after the last block (or an input's value).
  float control(const std::string& symbol) const;
  // Leaves the port unconnected (a null buffer), as a host that does not know it.
  void disconnect(const std::string& symbol);
  // Every input control port to its default, then the preset's values.
  void applyPreset(const Lv2Preset& preset);

  void activate();
  void deactivate();

  // Runs `input` in host blocks whose lengths cycle through `blockSizes`.
  StereoBuffer processInBlocks(const StereoBuffer& input, const std::vector<std::size_t>& blockSizes);
  StereoBuffer process(const StereoBuffer& input, std::size_t blockFrames = 512) {
    return processInBlocks(input, {blockFrames});
  }
  // One block in three steps, for probes that watch run alone: buffers of
  // `frames` (silence in) and the queued messages; the answers of the worker
  // and run; reading the notify port and serving the worker's requests.
  void prepareBlock(uint32_t frames);
  void runBlock(uint32_t frames);
  void finishBlock();

  // Queues patch:Set of slot `slot`'s file property (A = 0) for the next block.
  void sendFile(int slot, const std::string& path);
  // Queues patch:Get of every property.
  void sendGet();
  // Queues events written by hand (time stamps, atoms and padding, sizes free
  // to lie), after the messages above, in the next block's control sequence.
  void sendRawEvents(std::vector<uint8_t> events) { rawEvents_ = std::move(events); }
  // The slot files the plug-in announced on its notify port since the last call.
  struct FileNotice {
    int slot;
    std::string path;
  };
  std::vector<FileNotice> takeNotices();

  // The plug-in's state through its state interface. `mapFolder`, when not
  // empty, is where the host keeps abstract paths relative to (as a project
  // folder does).
  Lv2State save(const std::string& mapFolder = {});
  bool restore(const Lv2State& state, const std::string& mapFolder = {});

  // URI of a mapped URID, for tests that look into a state.
  uint32_t map(const std::string& uri);

 private:
  struct Library;
  void loadDescription();
  void connectAll();
  void deliverResponses();
  void serveWorker();
  void fillControlSequence();
  void readNotifySequence();

  double sampleRate_;
  std::string loadError_;
  std::unique_ptr<Library> library_;
  void* instance_ = nullptr;  // the plug-in's handle
  std::vector<Lv2Port> ports_;
  std::vector<Lv2Preset> presets_;
  std::vector<float> controls_;            // one cell per port index
  std::vector<std::vector<float>> audio_;  // buffers of audio ports, sized per block
  std::vector<uint64_t> controlSequence_;  // 8-byte aligned atom buffers
  std::vector<uint64_t> notifySequence_;
  struct Message {
    bool get;
    int slot;
    std::string path;
  };
  std::vector<Message> outgoing_;
  std::vector<uint8_t> rawEvents_;
  std::vector<FileNotice> notices_;

  // The worker: requests copied during run into room reserved at start, so
  // scheduling allocates nothing on the audio thread.
  std::vector<uint8_t> requestBytes_;
  std::vector<uint32_t> requestSizes_;
  std::size_t requestUsed_ = 0;
  std::size_t requestCount_ = 0;
  // Answers kept flat in room reserved at start, so delivering them in the
  // audio thread's turn frees nothing.
  std::vector<uint8_t> responseBytes_;
  std::vector<uint32_t> responseSizes_;

  mutable std::mutex mapMutex_;
  std::map<std::string, uint32_t> uridOf_;
  std::vector<std::string> uriOf_;

  friend struct Lv2HostCallbacks;
};

}  // namespace tessary::test
