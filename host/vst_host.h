#pragma once
// The host's end of the VST 2.4 interface, shared by every program of ours that
// loads a plug-in (the test host, the command-line host, benches): opens the shared
// object with dlopen, asks its VSTPluginMain for the effect record with a callback
// that finds this object, and talks to the effect only through that record.
//
//   class MyHost final : public tessary::VstHost {
//    public:
//     explicit MyHost(const std::string& path) { load(path); }
//     ~MyHost() override { close(); }
//    protected:
//     intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
//   };
//
// Each user answers the callback's requests (time, MIDI, process level) its own way
// by overriding answer; without an override the host says it speaks version 2400 and
// answers 0 to the rest. Every member is called from a host thread (the one that
// owns the object) unless its comment says otherwise; processReplacing is the
// audio thread's.

#include <cstdint>
#include <string>
#include <vector>

#include "vst/vst_abi.h"

namespace tessary {

// The interface version the default answer gives.
inline constexpr intptr_t kHostVstVersion = 2400;

// Why load gave no usable effect record.
enum class LoadFailure {
  kNone,
  kLibrary,           // dlopen refused the file
  kNoEntryPoint,      // the file exports no VSTPluginMain
  kNoRecord,          // VSTPluginMain returned null or a record without the magic
  kIncompleteRecord,  // no dispatcher, processReplacing or parameter functions
};

class VstHost {
 public:
  VstHost() = default;
  // Closes the effect if it is still open and lets go of the library.
  virtual ~VstHost();
  VstHost(const VstHost&) = delete;
  VstHost& operator=(const VstHost&) = delete;

  // Opens the shared object and creates the effect; false callback: VSTPluginMain
  // receives a null host callback. Call once, from the constructor body of the most
  // derived class or later, so that the calls VSTPluginMain makes reach its answer.
  LoadFailure load(const std::string& path, bool withCallback = true);
  // What went wrong loading, in words for a person; empty while nothing did.
  const std::string& loadError() const { return loadError_; }
  LoadFailure loadFailure() const { return loadFailure_; }

  // True while an effect record is open.
  bool loaded() const { return effect_ != nullptr; }
  vst::AEffect* effect() const { return effect_; }
  const std::string& path() const { return path_; }

  // Raw dispatcher call; 0 when no effect is open. effClose goes through close().
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
  // A request whose answer is a text written into a zeroed buffer with room to spare.
  std::string text(int32_t opcode, int32_t index = 0, intptr_t value = 0);

  std::string effectName() { return text(vst::kGetEffectName); }
  std::string vendorName() { return text(vst::kGetVendorString); }
  std::string productName() { return text(vst::kGetProductString); }
  int32_t vendorVersion() { return static_cast<int32_t>(dispatch(vst::kGetVendorVersion)); }
  int32_t tailSize() { return static_cast<int32_t>(dispatch(vst::kGetTailSize)); }
  int32_t canDo(const char* what);

  int32_t numParams() const { return effect_ == nullptr ? 0 : effect_->numParams; }
  int32_t numPrograms() const { return effect_ == nullptr ? 0 : effect_->numPrograms; }
  int32_t uniqueId() const { return effect_ == nullptr ? 0 : effect_->uniqueID; }
  bool hasChunks() const { return effect_ != nullptr && (effect_->flags & vst::kFlagProgramChunks) != 0; }

  std::string paramName(int32_t index) { return text(vst::kGetParamName, index); }
  std::string paramLabel(int32_t index) { return text(vst::kGetParamLabel, index); }
  std::string paramDisplay(int32_t index) { return text(vst::kGetParamDisplay, index); }
  float parameter(int32_t index);
  void setParameter(int32_t index, float normalised);
  // effString2Parameter, as a host's text entry: true when the plug-in took the text.
  bool setParameterText(int32_t index, const std::string& value);

  void setProgram(int32_t index) { dispatch(vst::kSetProgram, 0, index); }
  int32_t program() { return static_cast<int32_t>(dispatch(vst::kGetProgram)); }
  // The current program's name.
  std::string programName() { return text(vst::kGetProgramName); }
  // Program `index`'s name; empty when the plug-in does not say.
  std::string programNameIndexed(int32_t index);

  // effGetChunk copied out; empty when the plug-in gives none.
  std::vector<uint8_t> chunk();
  // effSetChunk from a copy the plug-in may not keep: true when it applied it.
  bool setChunk(const std::vector<uint8_t>& bytes);

  void setSampleRate(double rate);
  double sampleRate() const { return sampleRate_; }
  void setBlockSize(int32_t frames) { dispatch(vst::kSetBlockSize, 0, frames); }
  void resume() { dispatch(vst::kMainsChanged, 0, 1); }
  void suspend() { dispatch(vst::kMainsChanged, 0, 0); }
  // effClose now; later calls do nothing. A derived class calls it in its own
  // destructor, so that what the plug-in asks while closing still reaches its answer.
  void close();

  // One host block on raw channel arrays. Called from the audio thread: what the
  // plug-in may not do there, this adds nothing to.
  void processReplacing(float** inputs, float** outputs, int32_t frames);

 protected:
  // Answers the plug-in's call to the host callback, the version query of
  // VSTPluginMain included. Called from whatever thread the plug-in calls from, the
  // audio thread among them: an override that records keeps it short and thread-safe.
  virtual intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

 private:
  static intptr_t callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                           float opt);
  void fail(LoadFailure failure, std::string message);

  std::string path_;
  void* library_ = nullptr;
  vst::AEffect* effect_ = nullptr;
  LoadFailure loadFailure_ = LoadFailure::kNone;
  std::string loadError_;
  double sampleRate_ = 44100.0;
};

}  // namespace tessary
