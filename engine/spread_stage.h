#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/engine_constants.h"
#include "engine/real_fft.h"
#include "engine/simd.h"
#include "engine/stage_terms.h"

namespace tessary {

// One IR's partitions of a stage, laid out as in PreparedIr.
struct StageSpectra {
  const float* re;
  const float* im;
  int partitions;  // in use: 0 .. the stage's count
};

// A partitioned stage whose work is spread evenly over the blocks of a
// period. It collects a period of P input samples, then, over the P / 128
// blocks of the next period, transforms the 2P samples ending with it, adds
// up its terms and transforms them back, for each of up to two IRs (roles);
// the result is complete in the last of those blocks and read from there on,
// 128 samples a block, while the next period's result is being made.
//
// Input history: three periods per channel, so that the two a transform
// reads stay in place while the third collects. Ring of input spectra: entry
// (channel × partitions + slot) × bins + bin; partition k pairs with the
// spectrum k periods back.
//
// A period of silent input has an all-zero spectrum and is not transformed;
// terms on silent spectra are left out; a role with no term left writes
// zeros without an inverse transform.
class SpreadStage {
 public:
  static constexpr int kRoles = 2;

  // Any non-real-time thread: allocates everything, then resets.
  SpreadStage(int partitionSize, int partitions, const simd::Kernels& kernels);
  SpreadStage(const SpreadStage&) = delete;
  SpreadStage& operator=(const SpreadStage&) = delete;

  // The engine's thread rules: no allocation, no locks, never while processBlock runs.
  void reset();

  // Audio thread: takes the 2 × 128 samples of `input`, then runs this
  // block's share of the last period's work for each role with spectra (null:
  // the role rests for this period; a role only starts or rests at a period's
  // first block). A role's spectra stay at one address while its IR does.
  // No allocation, no locks, no waiting.
  //
  // `ahead` names roles that, over this period, add ahead of time every
  // partition but 0 of the next period's sums (those pair with spectra the
  // ring already holds), so that next period the role does only the rest.
  // A role is ahead for whole periods and does no work of its own while it is.
  void processBlock(const float* input, const ChannelFlags& inputSilent,
                    std::array<const StageSpectra*, kRoles> roles,
                    std::array<const StageSpectra*, kRoles> ahead = {});

  // Audio thread: true when every buffer of the stage and of the roles it
  // last worked for holds zeros, so that while the input stays silent and the
  // roles stay the same, sleepBlock may stand in for processBlock.
  bool asleep() const { return asleep_; }
  void sleepBlock() { advance(asleepRoles_, asleepAhead_); }

  // Audio thread: the role's 128 output samples of this block for `channel`.
  const float* output(int role, int channel) const {
    const Role& r = roles_[static_cast<std::size_t>(role)];
    return r.outputs.data() + static_cast<std::size_t>((r.ready * kChannels + channel) * partitionSize_ +
                                                       readSlice_ * kBlockSize);
  }
  bool outputSilent(int role, int channel) const {
    const Role& r = roles_[static_cast<std::size_t>(role)];
    return r.outputSilent[static_cast<std::size_t>(r.ready)][static_cast<std::size_t>(channel)];
  }
  int blocks() const { return blocks_; }

  std::uint64_t spectralWork() const { return spectralWork_; }

 private:
  // How far a period's work has come by the end of a block: the forward
  // passes of both channels (channel 0 first), the terms (channel 0's, then
  // channel 1's) and the inverse passes, each counted from the period's start.
  struct Progress {
    int forward;
    int terms;
    int inverse;
  };

  struct Role {
    std::vector<float> sumsRe;
    std::vector<float> sumsIm;
    std::vector<float> workRe;  // an inverse transform between its passes
    std::vector<float> workIm;
    std::vector<float> outputs;  // buffer × channel × P: the one read and the one being made
    int ready = 0;               // the buffer read now
    ChannelFlags sumsEmpty{};    // no term added since the last clear
    ChannelFlags inverting{};    // this period's inverse has sums to transform
    std::array<ChannelFlags, 2> outputSilent{};
    // Partitions from this one on were added in the period before.
    int aheadFrom = kLongPartitions;
  };

  void collect(const float* input, const ChannelFlags& inputSilent);
  void advance(const std::array<const StageSpectra*, kRoles>& roles,
               const std::array<const StageSpectra*, kRoles>& ahead);
  void startPeriod();
  void runBlockShare(const std::array<const StageSpectra*, kRoles>& roles);
  void runAheadShare(int role, const StageSpectra& spectra);
  bool quiet(const std::array<const StageSpectra*, kRoles>& roles) const;
  bool canSleep(const std::array<const StageSpectra*, kRoles>& roles) const;
  void forwardStep(int channel, int pass);
  void termSteps(int channel, int first, int end, Role& role, const StageSpectra& spectra, int newest);
  void inverseStep(int channel, int pass, Role& role);
  void planWork();
  const Progress& progress(int partitions, int block) const;
  const float* history(int channel, int period) const;

  int partitionSize_;
  int partitions_;
  int bins_;
  int blocks_;
  RealFft fft_;
  std::vector<float> history_;  // (channel × 3 + period) × P
  std::vector<float> ringRe_;
  std::vector<float> ringIm_;
  std::vector<float> forwardRe_;  // the forward transform between its passes
  std::vector<float> forwardIm_;
  std::array<Role, kRoles> roles_;

  // Per number of partitions in use and block: where the work stands at the
  // end of the block, so that each block does the same share of it.
  std::vector<Progress> plans_;

  int collecting_ = 0;  // the history period being filled
  int newest_ = 0;      // ring entry of the spectrum of the period in work
  int block_ = 0;       // 0 .. blocks − 1 within the period
  int readSlice_ = 0;   // slice of the ready outputs this block reads
  // Every buffer of the stage and of these roles holds zeros: while the
  // input stays silent and the roles stay these, a block changes nothing
  // but where the stage stands.
  bool asleep_ = false;
  std::array<const StageSpectra*, kRoles> asleepRoles_{};
  int forwardPlan_ = 0;  // the plan this period's forward passes follow
  std::array<const StageSpectra*, kRoles> asleepAhead_{};

  std::array<ChannelFlags, 3> periodSilent_{};  // per history period
  ChannelFlags collectingSilent_{};             // every block of the period so far
  ChannelFlags collectingWasZero_{};            // the period held zeros when it began
  ChannelFlags windowSilent_{};                 // both periods the transform in work reads
  std::array<std::array<bool, kLongPartitions>, kChannels> ringSilent_{};
  std::array<int, kChannels> ringSounding_{};
  std::uint64_t spectralWork_ = 0;

  const simd::Kernels& kernels_;
};

}  // namespace tessary
