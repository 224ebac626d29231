#include "primitives/mixing_network.h"

#include <cstdlib>
#include <cstring>

#include "primitives/numeric_tables.h"
#include "primitives/x86/final_layer_sse2.h"
#include "primitives/x86/mixer_kernels_x86.h"

namespace tolvy {

namespace {

inline int16_t saturate16(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

const MixerKernels kScalarKernels = {"scalar", dotProductScalar, trainWeightsScalar, dotProductsScalar,
                                     trainSetsScalar};

}  // namespace

// The pair sum is formed in wrapping 32-bit arithmetic (only
// -32768 * -32768 twice overflows it, to -2^31, as the vector multiply-add
// does) and shifted before it is added: the per-pair shift is part of the
// format.
int32_t dotProductScalar(const int16_t* inputs, const int16_t* weights, int count) {
  const int n = (count + 7) & ~7;
  uint32_t sum = 0;
  for (int i = 0; i < n; i += 2) {
    const uint32_t pair = static_cast<uint32_t>(int32_t(inputs[i]) * weights[i]) +
                          static_cast<uint32_t>(int32_t(inputs[i + 1]) * weights[i + 1]);
    sum += static_cast<uint32_t>(static_cast<int32_t>(pair) >> 8);
  }
  return static_cast<int32_t>(sum);
}

void trainWeightsScalar(const int16_t* inputs, int16_t* weights, int count, int err) {
  const int n = (count + 7) & ~7;
  const int32_t e = static_cast<int16_t>(err);
  for (int i = 0; i < n; ++i) {
    const int32_t a = saturate16(2 * int32_t(inputs[i]));
    int32_t h = (a * e) >> 16;
    h = saturate16(h + 1) >> 1;
    weights[i] = saturate16(int32_t(weights[i]) + h);
  }
}

void dotProductsScalar(const int16_t* inputs, const int16_t* weights, int64_t stride, const int32_t* selected,
                       int sets, int count, int32_t* out) {
  for (int k = 0; k < sets; ++k) out[k] = dotProductScalar(inputs, weights + selected[k] * stride, count);
}

void trainSetsScalar(const int16_t* inputs, int16_t* weights, int64_t stride, const int32_t* selected,
                     const int32_t* errs, int sets, int count) {
  for (int k = 0; k < sets; ++k) trainWeightsScalar(inputs, weights + selected[k] * stride, count, errs[k]);
}

const MixerKernels* findMixerKernels(const char* name) {
  if (std::strcmp(name, "scalar") == 0) return &kScalarKernels;
  return findMixerKernelsX86(name);
}

const MixerKernels& chooseMixerKernels() {
  if (const char* forced = std::getenv("TOLVY_KERNEL")) {
    if (const MixerKernels* k = findMixerKernels(forced)) return *k;
  }
  if (const MixerKernels* k = findMixerKernels("avx2")) return *k;
  if (const MixerKernels* k = findMixerKernels("sse2")) return *k;
  return kScalarKernels;
}

MixingNetwork::MixingNetwork(int n, int m, int s, int initialWeight)
    : inputCapacity_((n + 7) & ~7),
      weightSetCount_(m),
      selectionCount_(s),
      inputs_(inputCapacity_ + 8),  // 8 spare: see padInputs
      weights_(int64_t(m) * inputCapacity_),
      selected_(s),
      outputs_(s),
      scratch_(s),
      kernels_(&chooseMixerKernels()) {
  for (int k = 0; k < s; ++k) outputs_[k] = 2048;
  const int16_t w = static_cast<int16_t>(initialWeight);
  int16_t* const weights = weights_.data();
  const int64_t count = weights_.size();
  for (int64_t i = 0; i < count; ++i) weights[i] = w;
  if (s > 1) nextLayer_.reset(new MixingNetwork(s, 1, 1, 32767));
}

MixingNetwork::~MixingNetwork() = default;

void MixingNetwork::train(int bit) {
  // Locals throughout: the stores may alias the members.
  lastBit_ = bit;
  const int n = selectedCount_;
  if (n > 0) {
    int32_t* const errs = scratch_.data();
    const int32_t* const outputs = outputs_.data();
    const int target = bit << 12;
    for (int k = 0; k < n; ++k) errs[k] = (target - outputs[k]) * 7;
    kernels_->trainSets(inputs_.data(), weights_.data(), inputCapacity_, selected_.data(), errs, n, inputCount_);
  }
  selectedCount_ = 0;
  base_ = 0;
  inputCount_ = 0;
}

void MixingNetwork::padInputs() {
  const int n = inputCount_;
  TOLVY_ASSERT(n <= inputCapacity_);
  int16_t* const inputs = inputs_.data();
  // Eight zeros from the first unused lane: what lies past the rounded
  // count is never read (every bit appends its inputs anew), and the array
  // has eight spare lanes past the capacity.
  storeEightZeros(inputs + n);
  inputCount_ = (n + 7) & ~7;
}

int MixingNetwork::predictThisLayer() {
  padInputs();
  // A single layer predicts with set 0 (the owner's one selection, if any).
  TOLVY_ASSERT(inputCount_ > 0 && selectedCount_ <= 1 && (selectedCount_ == 0 || selected_[0] == 0));
  const int p = logisticByTable(kernels_->dotProduct(inputs_.data(), weightSet(0), inputCount_) >> 8);
  outputs_[0] = p;
  return p;
}

int MixingNetwork::predict() {
  if (!nextLayer_) return predictThisLayer();
  if (kEightLaneLayer && nextLayer_->inputCapacity_ == 8 && kernels_ != &kScalarKernels)
    return predictWithEightInputLayer();
  padInputs();
  TOLVY_ASSERT(inputCount_ > 0 && selectedCount_ >= 1);
  MixingNetwork& next = *nextLayer_;
  next.train(lastBit_);
  const int n = selectedCount_;
  int32_t* const dots = scratch_.data();
  kernels_->dotProducts(inputs_.data(), weights_.data(), inputCapacity_, selected_.data(), n, inputCount_, dots);
  int32_t* const outputs = outputs_.data();
  int16_t* const nextInputs = next.appendInputs(n);
  for (int k = 0; k < n; ++k) {
    const int p = logisticByTable(dots[k] >> 5);
    outputs[k] = p;
    nextInputs[k] = static_cast<int16_t>(logit(p));
  }
  next.select(0, 1);
  return next.predictThisLayer();
}

// predict() when the second layer has at most eight inputs and vector
// kernels are in use: the same steps (train the second layer, form the
// first layer's outputs, select set 0, predict), with the second layer's
// inputs and weights in registers (x86/final_layer_sse2.h). With the scalar
// kernels predict() takes the general path, so that the scalar definitions
// alone are tested there.
int MixingNetwork::predictWithEightInputLayer() {
  padInputs();
  MixingNetwork& next = *nextLayer_;
  int16_t* const nextWeights = next.weights_.data();
  if (next.selectedCount_ > 0)
    trainEightLanes(next.inputs_.data(), nextWeights, ((lastBit_ << 12) - next.outputs_[0]) * 7);
  const int n = selectedCount_;
  TOLVY_ASSERT(n >= 1 && n <= 8);
  int32_t* const dots = scratch_.data();
  kernels_->dotProducts(inputs_.data(), weights_.data(), inputCapacity_, selected_.data(), n, inputCount_, dots);
  int32_t* const outputs = outputs_.data();
  // The inputs are formed in a local block and stored with one vector
  // store: stored one by one and read back as a vector at once, they would
  // wait for the stores to drain (no store forwarding), which costs more
  // than the local block's extra instructions.
  alignas(16) int16_t stretched[8] = {};
  for (int k = 0; k < n; ++k) {
    const int p = logisticByTable(dots[k] >> 5);
    outputs[k] = p;
    stretched[k] = static_cast<int16_t>(logit(p));
  }
  const int32_t dot = storeAndDotEightLanes(stretched, next.inputs_.data(), nextWeights);
  next.inputCount_ = 8;
  next.selected_[0] = 0;
  next.selectedCount_ = 1;
  next.base_ = 1;
  const int p = logisticByTable(dot >> 8);
  next.outputs_[0] = p;
  return p;
}

}  // namespace tolvy
