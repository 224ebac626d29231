// MixingNetwork: the two-layer network that turns the models' stretched
// predictions into one probability.
//
// Formats:
//   inputs   signed 16-bit stretched values (typically -2047..2047), N per
//            bit, N a multiple of 8; padded with zeros to a multiple of 8.
//   weights  signed 16-bit. A first-layer set's output is
//            logistic(dot >> 13 in all: 8 inside the kernel, 5 after), so
//            8192 passes an input through; the second layer shifts by 16
//            in all (8 + 8), so 65536 would be 1 and its initial 32767 about
//            one half.
//   outputs  12-bit probabilities 0..4095.
//   err      ((lastBit << 12) - output) * 7, -28665..28672, signed 16-bit.
//
// Per bit the owner calls: train(bit just coded), then add() for every input, then its
// select() calls, then predict(). Inputs, selections and outputs of a bit
// stay in place until the next train(), which learns from them. Nothing is
// bounds-checked: the callers together append at most N inputs and keep
// their selection ranges within M.
//
// Kernels. dotProduct and trainWeights are defined by the scalar versions
// below (the per-element rules, including the shift of every pair sum and
// the saturations); the vector versions in x86/ must give identical
// results. The variant is chosen once, when a network is built: the best one
// the CPU supports, or the one named by the environment variable
// TOLVY_KERNEL=scalar|sse2|avx2 (for tests and benchmarks; a name that is
// unknown or not supported by the CPU is ignored).
#pragma once
#include <cstdint>
#include <memory>

#include "primitives/common.h"
#include "primitives/table_array.h"

namespace tolvy {

struct MixerKernels {
  const char* name;
  // Sum over pairs (0,1), (2,3), ... of (x0*w0 + x1*w1) >> 8, pair sums and
  // total in wrapping 32-bit arithmetic; count is rounded up to a multiple
  // of 8 (count 0 must not occur).
  int32_t (*dotProduct)(const int16_t* inputs, const int16_t* weights, int count);
  // For every element: a = sat16(2x); h = (a * err) >> 16; h = sat16(h + 1)
  // >> 1; w = sat16(w + h). count is rounded up to a multiple of 8.
  void (*trainWeights)(const int16_t* inputs, int16_t* weights, int count, int err);
  // The same two over several weight sets and one input vector, set k being
  // weights + selected[k] * stride (sets >= 0). dotProducts stores
  // dotProduct(inputs, set k, count) in out[k]; trainSets has the effect of
  // trainWeights(inputs, set k, count, errs[k]) for k = 0, 1, ... in turn.
  // The vector versions read each input once for all sets.
  void (*dotProducts)(const int16_t* inputs, const int16_t* weights, int64_t stride, const int32_t* selected,
                      int sets, int count, int32_t* out);
  void (*trainSets)(const int16_t* inputs, int16_t* weights, int64_t stride, const int32_t* selected,
                    const int32_t* errs, int sets, int count);
};

// The definitions.
int32_t dotProductScalar(const int16_t* inputs, const int16_t* weights, int count);
void trainWeightsScalar(const int16_t* inputs, int16_t* weights, int count, int err);
void dotProductsScalar(const int16_t* inputs, const int16_t* weights, int64_t stride, const int32_t* selected,
                       int sets, int count, int32_t* out);
void trainSetsScalar(const int16_t* inputs, int16_t* weights, int64_t stride, const int32_t* selected,
                     const int32_t* errs, int sets, int count);

// The variant of that name ("scalar", "sse2", "avx2") if it is built and the
// CPU runs it, else null.
const MixerKernels* findMixerKernels(const char* name);
// The variant a network built now uses (TOLVY_KERNEL, else the best).
const MixerKernels& chooseMixerKernels();

class MixingNetwork {
 public:
  // n inputs (rounded up to a multiple of 8), m weight sets, s selections per
  // bit; every weight starts at initialWeight. With s > 1 a second layer
  // (s, 1, 1, 32767) combines the s outputs.
  MixingNetwork(int n, int m, int s, int initialWeight);
  ~MixingNetwork();
  MixingNetwork(const MixingNetwork&) = delete;
  MixingNetwork& operator=(const MixingNetwork&) = delete;

  // Learns from bit (the bit just coded) in the sets selected for the
  // previous bit, then clears inputs and selections.
  void train(int bit);
  // Appends one input (taken as signed 16-bit).
  TOLVY_FORCEINLINE void add(int x) {
    TOLVY_ASSERT(inputCount_ < inputCapacity_);
    inputs_[inputCount_++] = static_cast<int16_t>(x);
  }
  // Appends k inputs that the caller writes at the returned place (all k of
  // them, before predict()).
  TOLVY_FORCEINLINE int16_t* appendInputs(int k) {
    TOLVY_ASSERT(k >= 0 && inputCount_ + k <= inputCapacity_);
    int16_t* p = inputs_.data() + inputCount_;
    inputCount_ += k;
    return p;
  }
  // Selects weight set base + context, then base += range.
  TOLVY_FORCEINLINE void select(int context, int range) {
    const int contexts[1] = {context};
    const int ranges[1] = {range};
    selectAll(contexts, ranges);
  }
  // The same as select(contexts[k], ranges[k]) for k = 0 .. S - 1, with
  // the network's counters kept in registers meanwhile.
  template <int S>
  TOLVY_FORCEINLINE void selectAll(const int (&contexts)[S], const int (&ranges)[S]) {
    TOLVY_ASSERT(selectedCount_ + S <= selectionCount_);
    int32_t* const selected = selected_.data() + selectedCount_;
    const int16_t* const weights = weights_.data();
    const int64_t stride = inputCapacity_;
    int base = base_;
    for (int k = 0; k < S; ++k) {
      // A context outside its range would take a set of the next selection.
      TOLVY_ASSERT(contexts[k] >= 0 && contexts[k] < ranges[k]);
      TOLVY_ASSERT(base + ranges[k] <= weightSetCount_);
      const int set = base + contexts[k];
      selected[k] = set;
      base += ranges[k];
      // The set is read in predict(), right after the selections: start its
      // first two cache lines now so that the sets' misses overlap.
      const int16_t* w = weights + set * stride;
      TOLVY_PREFETCH(w);
      TOLVY_PREFETCH(w + 32);
    }
    selectedCount_ += S;
    base_ = base;
  }
  // Probability of a 1, 0..4095.
  int predict();

  // Inspection (tests).
  int inputCapacity() const { return inputCapacity_; }
  int weightSetCount() const { return weightSetCount_; }
  int selectionCount() const { return selectionCount_; }
  int inputCount() const { return inputCount_; }
  int selectedCount() const { return selectedCount_; }
  int selected(int k) const { return selected_[k]; }
  int input(int i) const { return inputs_[i]; }
  int output(int k) const { return outputs_[k]; }
  int16_t* weightSet(int k) { return &weights_[int64_t(k) * inputCapacity_]; }
  MixingNetwork* nextLayer() { return nextLayer_.get(); }
  const MixerKernels& kernels() const { return *kernels_; }

 private:
  int predictThisLayer();
  int predictWithEightInputLayer();
  void padInputs();  // zeros up to a multiple of 8

  int inputCapacity_;   // N
  int weightSetCount_;  // M
  int selectionCount_;  // S
  // Declared so that destruction releases the second layer first, then
  // outputs, selections, weights and inputs.
  AlignedArray16 inputs_;
  AlignedArray16 weights_;
  Array32<int32_t> selected_;
  Array32<int32_t> outputs_;
  Array32<int32_t> scratch_;  // per selection: dot products, then errors
  std::unique_ptr<MixingNetwork> nextLayer_;
  int selectedCount_ = 0;
  int base_ = 0;
  int inputCount_ = 0;
  int lastBit_ = 0;  // the bit of the last train(), which the second layer learns from
  const MixerKernels* kernels_;
};

}  // namespace tolvy
