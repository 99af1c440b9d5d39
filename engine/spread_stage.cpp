#include "engine/spread_stage.h"

#include <algorithm>
#include <cassert>

namespace tessary {

namespace {

constexpr int kHistoryPeriods = 3;

// The first partition a role ahead adds: all but partition 0, whose spectrum
// the next period makes. The next period then has little more than its
// inverse transforms left, which the current role's work leaves room for.
int aheadSplit(int partitions) { return partitions > 0 ? 1 : 0; }

}  // namespace

SpreadStage::SpreadStage(int partitionSize, int partitions, const simd::Kernels& kernels)
    : partitionSize_(partitionSize),
      partitions_(partitions),
      bins_(partitionSize + 1),
      blocks_(partitionSize / kBlockSize),
      fft_(2 * partitionSize, kernels),
      history_(static_cast<std::size_t>(kChannels * kHistoryPeriods * partitionSize)),
      ringRe_(static_cast<std::size_t>(kChannels * partitions * bins_)),
      ringIm_(ringRe_.size()),
      forwardRe_(static_cast<std::size_t>(partitionSize)),
      forwardIm_(forwardRe_.size()),
      kernels_(kernels) {
  assert(partitions <= kLongPartitions && partitionSize % kBlockSize == 0);
  for (Role& role : roles_) {
    role.sumsRe.resize(static_cast<std::size_t>(kChannels * bins_));
    role.sumsIm.resize(role.sumsRe.size());
    role.workRe.resize(static_cast<std::size_t>(partitionSize));
    role.workIm.resize(role.workRe.size());
    role.outputs.resize(static_cast<std::size_t>(2 * kChannels * partitionSize));
  }
  planWork();
  reset();
}

void SpreadStage::planWork() {
  // A period's work in the order it depends on itself: the forward
  // transforms, the terms (partition 0 needs the newest spectrum), then the
  // inverse transforms. Each step goes to the block its middle falls in, so
  // that every block gets the same share of the cost, give or take half a
  // step. With fewer partitions in use the same work is spread over all
  // blocks again. The forward transforms follow the plan of the role with the
  // most partitions; as a share of less work they end no later in any
  // role's own plan, so partition 0 always finds the newest spectrum.
  const int forwardSteps = kChannels * fft_.forwardPasses();
  const int inverseSteps = kChannels * fft_.inversePasses();
  plans_.assign(static_cast<std::size_t>((partitions_ + 1) * blocks_), Progress{0, 0, 0});
  for (int count = 0; count <= partitions_; ++count) {
    std::vector<int> costs;
    for (int s = 0; s < forwardSteps; ++s) costs.push_back(fft_.forwardPassCost(s % fft_.forwardPasses()));
    for (int t = 0; t < kChannels * count; ++t) costs.push_back(bins_ * 10);
    for (int s = 0; s < inverseSteps; ++s) costs.push_back(fft_.inversePassCost(s % fft_.inversePasses()));
    long total = 0;
    for (int cost : costs) total += cost;
    long before = 0;
    for (std::size_t s = 0; s < costs.size(); ++s) {
      const long middle = 2 * before + costs[s];
      const int owner = static_cast<int>(std::min<long>(blocks_ * middle / (2 * total), blocks_ - 1));
      before += costs[s];
      // The step is done by the end of its block and of every later one.
      for (int b = owner; b < blocks_; ++b) {
        Progress& progress = plans_[static_cast<std::size_t>(count * blocks_ + b)];
        const int step = static_cast<int>(s);
        if (step < forwardSteps)
          progress.forward = step + 1;
        else if (step < forwardSteps + kChannels * count)
          progress.terms = step - forwardSteps + 1;
        else
          progress.inverse = step - forwardSteps - kChannels * count + 1;
      }
    }
  }
}

const SpreadStage::Progress& SpreadStage::progress(int partitions, int block) const {
  return plans_[static_cast<std::size_t>(partitions * blocks_ + block)];
}

void SpreadStage::reset() {
  std::fill(history_.begin(), history_.end(), 0.0f);
  std::fill(ringRe_.begin(), ringRe_.end(), 0.0f);
  std::fill(ringIm_.begin(), ringIm_.end(), 0.0f);
  for (Role& role : roles_) {
    std::fill(role.sumsRe.begin(), role.sumsRe.end(), 0.0f);
    std::fill(role.sumsIm.begin(), role.sumsIm.end(), 0.0f);
    std::fill(role.outputs.begin(), role.outputs.end(), 0.0f);
    role.ready = 0;
    role.aheadFrom = kLongPartitions;
    role.sumsEmpty.fill(true);
    role.inverting.fill(false);
    for (auto& flags : role.outputSilent) flags.fill(true);
  }
  for (auto& flags : periodSilent_) flags.fill(true);
  collectingSilent_.fill(true);
  collectingWasZero_.fill(true);
  windowSilent_.fill(true);
  for (auto& channel : ringSilent_) channel.fill(true);
  ringSounding_.fill(0);
  collecting_ = 0;
  newest_ = 0;
  block_ = 0;
  readSlice_ = 0;
  asleep_ = false;
}

const float* SpreadStage::history(int channel, int period) const {
  return history_.data() + static_cast<std::size_t>((channel * kHistoryPeriods + period) * partitionSize_);
}

void SpreadStage::processBlock(const float* input, const ChannelFlags& inputSilent,
                               std::array<const StageSpectra*, kRoles> roles,
                               std::array<const StageSpectra*, kRoles> ahead) {
  const bool sleeping =
      asleep_ && inputSilent[0] && inputSilent[1] && roles == asleepRoles_ && ahead == asleepAhead_;
  if (!sleeping) {
    collect(input, inputSilent);
    if (block_ == 0) startPeriod();
    if (!quiet(roles)) runBlockShare(roles);
    // With no ring entry sounding every term ahead is zero.
    for (int r = 0; r < kRoles; ++r)
      if (ahead[static_cast<std::size_t>(r)] != nullptr)
        runAheadShare(r, *ahead[static_cast<std::size_t>(r)]);
  }
  advance(roles, ahead);
  if (!sleeping) {
    asleep_ = canSleep(roles);
    asleepRoles_ = roles;
    asleepAhead_ = ahead;
  }
}

void SpreadStage::advance(const std::array<const StageSpectra*, kRoles>& roles,
                          const std::array<const StageSpectra*, kRoles>& ahead) {
  if (block_ + 1 < blocks_) {
    readSlice_ = block_ + 1;
    ++block_;
    return;
  }
  // The period's work is done: its outputs are read from this block on.
  for (int r = 0; r < kRoles; ++r) {
    Role& role = roles_[static_cast<std::size_t>(r)];
    if (roles[static_cast<std::size_t>(r)] != nullptr) role.ready ^= 1;
    const StageSpectra* spectra = ahead[static_cast<std::size_t>(r)];
    role.aheadFrom = spectra != nullptr ? aheadSplit(spectra->partitions) : kLongPartitions;
  }
  readSlice_ = 0;
  block_ = 0;
  collecting_ = collecting_ + 1 == kHistoryPeriods ? 0 : collecting_ + 1;
  newest_ = newest_ + 1 == partitions_ ? 0 : newest_ + 1;
}

bool SpreadStage::canSleep(const std::array<const StageSpectra*, kRoles>& roles) const {
  // With no ring entry sounding, the last three periods (fewer than the
  // ring's entries) were silent, so the history holds zeros too.
  if (!quiet(roles)) return false;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!collectingSilent_[ch]) return false;
    for (const auto& period : periodSilent_)
      if (!period[static_cast<std::size_t>(ch)]) return false;
    for (int r = 0; r < kRoles; ++r)
      if (roles[static_cast<std::size_t>(r)] != nullptr && !outputSilent(r, ch)) return false;
  }
  return true;
}

void SpreadStage::collect(const float* input, const ChannelFlags& inputSilent) {
  for (int ch = 0; ch < kChannels; ++ch) {
    bool& silent = periodSilent_[static_cast<std::size_t>(collecting_)][static_cast<std::size_t>(ch)];
    if (block_ == 0) {
      collectingWasZero_[ch] = silent;
      collectingSilent_[ch] = true;
    }
    // Where the period held zeros already, a silent block need not be written.
    if (!(inputSilent[ch] && collectingWasZero_[ch]))
      std::copy_n(
          input + ch * kBlockSize, kBlockSize,
          history_.data() + static_cast<std::size_t>((ch * kHistoryPeriods + collecting_) * partitionSize_ +
                                                     block_ * kBlockSize));
    collectingSilent_[ch] = collectingSilent_[ch] && inputSilent[ch];
    if (block_ + 1 == blocks_) silent = collectingSilent_[ch];
  }
}

void SpreadStage::startPeriod() {
  // The period just collected and the one before it make the transform's input.
  const int last = collecting_ == 0 ? kHistoryPeriods - 1 : collecting_ - 1;
  const int before = last == 0 ? kHistoryPeriods - 1 : last - 1;
  for (int ch = 0; ch < kChannels; ++ch) {
    windowSilent_[ch] = periodSilent_[static_cast<std::size_t>(last)][static_cast<std::size_t>(ch)] &&
                        periodSilent_[static_cast<std::size_t>(before)][static_cast<std::size_t>(ch)];
    markRingEntry(ringSilent_[ch], ringSounding_[ch], newest_, windowSilent_[ch]);
  }
}

bool SpreadStage::quiet(const std::array<const StageSpectra*, kRoles>& roles) const {
  // Nothing but zeros in and out: the block's share would change nothing.
  for (int ch = 0; ch < kChannels; ++ch) {
    if (!windowSilent_[ch] || ringSounding_[ch] != 0) return false;
    for (int r = 0; r < kRoles; ++r) {
      const Role& role = roles_[static_cast<std::size_t>(r)];
      if (roles[static_cast<std::size_t>(r)] != nullptr &&
          (role.inverting[ch] || !role.sumsEmpty[ch] ||
           !role.outputSilent[static_cast<std::size_t>(role.ready ^ 1)][static_cast<std::size_t>(ch)]))
        return false;
    }
  }
  return true;
}

void SpreadStage::runBlockShare(const std::array<const StageSpectra*, kRoles>& roles) {
  int most = 0;
  for (const StageSpectra* spectra : roles)
    if (spectra != nullptr) most = std::max(most, spectra->partitions);
  forwardPlan_ = most;
  const int forwardPasses = fft_.forwardPasses();
  const int inversePasses = fft_.inversePasses();
  {
    const int begin = block_ == 0 ? 0 : progress(most, block_ - 1).forward;
    const int end = progress(most, block_).forward;
    for (int s = begin; s < end; ++s) forwardStep(s / forwardPasses, s % forwardPasses);
  }
  for (int r = 0; r < kRoles; ++r) {
    const StageSpectra* spectra = roles[static_cast<std::size_t>(r)];
    if (spectra == nullptr) continue;
    Role& role = roles_[static_cast<std::size_t>(r)];
    const int count = std::min(spectra->partitions, role.aheadFrom);
    const Progress& done = progress(count, block_);
    const Progress none{0, 0, 0};
    const Progress& before = block_ == 0 ? none : progress(count, block_ - 1);
    // Term t is partition t of channel 0 for t < count, else of channel 1.
    for (int ch = 0; ch < kChannels; ++ch) {
      const int first = std::max(before.terms - ch * count, 0);
      const int end = std::min(done.terms - ch * count, count);
      if (first < end) termSteps(ch, first, end, role, *spectra, newest_);
    }
    for (int s = before.inverse; s < done.inverse; ++s)
      inverseStep(s / inversePasses, s % inversePasses, role);
  }
}

void SpreadStage::runAheadShare(int r, const StageSpectra& spectra) {
  // The terms alone, evenly over the period's blocks: channel 0's, then
  // channel 1's, each in partition order, and partition 1 of each channel
  // last. Partition k of the next period pairs with the spectrum k − 1 periods
  // back from the newest, so partition 1 pairs with the spectrum this period's
  // forward passes are making: they follow the current role's plan, which may
  // run them well into the period, and they are done in time for the last
  // share (channel 0 first, so its partition 1 may come a share earlier).
  const int from = aheadSplit(spectra.partitions);
  const int count = spectra.partitions - from;
  if (count <= 0) return;
  const int total = kChannels * count;
  const int first = block_ * total / blocks_;
  const int end = (block_ + 1) * total / blocks_;
  const int newest = newest_ + 1 == partitions_ ? 0 : newest_ + 1;
  Role& role = roles_[static_cast<std::size_t>(r)];
  const int older = count - 1;  // per channel, the partitions after the first one ahead
  for (int ch = 0; ch < kChannels; ++ch) {
    const int begin = std::max(first - ch * older, 0);
    const int stop = std::min(end - ch * older, older);
    if (begin < stop) termSteps(ch, from + 1 + begin, from + 1 + stop, role, spectra, newest);
  }
  for (int ch = 0; ch < kChannels; ++ch) {
    const int last = kChannels * older + ch;
    if (first <= last && last < end) {
      assert(windowSilent_[ch] || progress(forwardPlan_, block_).forward >= (ch + 1) * fft_.forwardPasses());
      termSteps(ch, from, from + 1, role, spectra, newest);
    }
  }
}

void SpreadStage::forwardStep(int ch, int pass) {
  if (windowSilent_[ch]) return;
  const int last = collecting_ == 0 ? kHistoryPeriods - 1 : collecting_ - 1;
  const int before = last == 0 ? kHistoryPeriods - 1 : last - 1;
  const std::size_t entry = static_cast<std::size_t>((ch * partitions_ + newest_) * bins_);
  fft_.forwardPass(pass, history(ch, before), history(ch, last), {forwardRe_.data(), forwardIm_.data()},
                   ringRe_.data() + entry, ringIm_.data() + entry);
  if (pass + 1 == fft_.forwardPasses()) ++spectralWork_;
}

void SpreadStage::termSteps(int channel, int first, int end, Role& role, const StageSpectra& spectra,
                            int newest) {
  end = std::min(end, spectra.partitions);
  if (end <= first || ringSounding_[channel] == 0) return;
  const StageView stage{ringRe_.data(),
                        ringIm_.data(),
                        ringSilent_[channel].data(),
                        ringSounding_[channel] == partitions_,
                        spectra.re,
                        spectra.im,
                        partitions_,
                        bins_};
  TermPointers x, h;
  const int terms = gatherTerms(stage, channel, newest, first, end, x, h);
  if (terms == 0) return;
  const std::size_t sums = static_cast<std::size_t>(channel * bins_);
  kernels_.multiplyAccumulateTerms(x.re, x.im, h.re, h.im, terms, role.sumsRe.data() + sums,
                                   role.sumsIm.data() + sums, bins_);
  role.sumsEmpty[channel] = false;
  spectralWork_ += static_cast<std::uint64_t>(terms);
}

void SpreadStage::inverseStep(int ch, int pass, Role& role) {
  float* sumsRe = role.sumsRe.data() + ch * bins_;
  float* sumsIm = role.sumsIm.data() + ch * bins_;
  const int making = role.ready ^ 1;
  float* output = role.outputs.data() + static_cast<std::size_t>((making * kChannels + ch) * partitionSize_);
  bool& outputSilent = role.outputSilent[static_cast<std::size_t>(making)][static_cast<std::size_t>(ch)];
  const bool lastPass = pass + 1 == fft_.inversePasses();
  if (pass == 0) {
    role.inverting[ch] = !role.sumsEmpty[ch];
  }
  // Without a term the sums are zero, and so is their transform.
  if (!role.inverting[ch]) {
    if (lastPass) {
      if (!outputSilent) std::fill_n(output, partitionSize_, 0.0f);
      outputSilent = true;
    }
    return;
  }
  fft_.inversePass(pass, sumsRe, sumsIm, {role.workRe.data(), role.workIm.data()}, output, partitionSize_);
  if (pass == 0) {
    // Packed: the sums are free for the next period.
    std::fill_n(sumsRe, bins_, 0.0f);
    std::fill_n(sumsIm, bins_, 0.0f);
    role.sumsEmpty[ch] = true;
  }
  if (lastPass) {
    outputSilent = false;
    ++spectralWork_;
  }
}

}  // namespace tessary
