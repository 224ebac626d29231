// BasicBitPredictor: the one place the ArithmeticCoder gets probabilities
// from, over the model that predicts each bit (the program uses the
// order-n model, see models/bit_predictor.h; tests may use others).
//
// After each coded bit, update() folds the bit into the stream's coding
// state (given at construction, as it is to the model),
// runs the model (for the order-n model: every other model and the mixing
// network) and refines its output with four Refiners: R0 under the partial
// byte, then R1..R3 side by side on the blend (3 * R0 + p0) / 4 under the
// last byte, a hash of the last two and a hash of the last three bytes (each
// with the partial byte). Everything is created on the first update and
// lives for the whole run; nothing is reset between files.
//
// Model needs: construction from the CodingState& and int predict(), the probability
// 0..4095 of a 1 for the next bit, called once per bit after the coding
// state has taken the bit.
#pragma once
#include <cstdint>
#include <memory>

#include "primitives/coding_state.h"
#include "primitives/common.h"
#include "primitives/level_parameters.h"
#include "primitives/numeric_tables.h"
#include "primitives/refiner.h"

namespace tolvy {

template <class Model>
class BasicBitPredictor {
 public:
  explicit BasicBitPredictor(CodingState& state) : state_(state), model_(state) {}
  BasicBitPredictor(const BasicBitPredictor&) = delete;
  BasicBitPredictor& operator=(const BasicBitPredictor&) = delete;

  // 12-bit probability that the next bit is 1: 0..4095.
  int probability = 2048;

  // Called once per coded bit with that bit: folds it into the coding state
  // and predicts the next one.
  void update(int bit);

  // Inspection (tests); null before the first update.
  Model& model() { return model_; }
  Refiner* refiner(int k) { return refiners_[k].get(); }

 private:
  void create();
  void startByte();

  CodingState& state_;
  std::unique_ptr<Refiner> refiners_[4];
  Model model_;
  // Per byte: b1 * 256 (R1) and the low 16 bits of the hashes of the last
  // two and three bytes (R2, R3); the partial byte completes each context.
  int context1_ = 0;
  int hash2_ = 0;
  int hash3_ = 0;
};

template <class Model>
void BasicBitPredictor<Model>::create() {
  refiners_[0].reset(new Refiner(state_, 256));
  for (int k = 1; k < 4; ++k) refiners_[k].reset(new Refiner(state_, 65536));
  startByte();  // the byte in progress (the first of the run)
}

// The hashes of the last two and three bytes hold for all bits of a byte.
template <class Model>
void BasicBitPredictor<Model>::startByte() {
  const uint32_t b1 = static_cast<uint32_t>(state_.back(1));
  const uint32_t b2 = static_cast<uint32_t>(state_.back(2));
  const uint32_t b3 = static_cast<uint32_t>(state_.back(3));
  context1_ = static_cast<int>(b1 * 256);
  hash2_ = static_cast<int>(hash5(b1, b2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu) & 0xFFFF);
  hash3_ = static_cast<int>(hash5(b1, b2, b3, 0xFFFFFFFFu, 0xFFFFFFFFu) & 0xFFFF);
}

template <class Model>
void BasicBitPredictor<Model>::update(int bit) {
  if (TOLVY_UNLIKELY(!refiners_[0])) create();
  // The reference in a register: the history's byte stores may alias the
  // member that holds it.
  CodingState& state = state_;

  state.takeBit(bit);

  if (state.partialByte == 1) startByte();

  const int p0 = model_.predict();
  TOLVY_ASSERT(p0 >= 0 && p0 <= 4095);
  const int pb = state.partialByte;
  Refiner& r0 = *refiners_[0];
  Refiner& r1 = *refiners_[1];
  Refiner& r2 = *refiners_[2];
  Refiner& r3 = *refiners_[3];
  const int p1 = r0.refineStretched(logit(p0), pb, 8, bit);
  // R1..R3 refine the same probability: stretch it once.
  const int s = logit((3 * p1 + p0) >> 2);
  const int p2 = r1.refineStretched(s, context1_ + pb, 8, bit);
  const int p3 = r2.refineStretched(s, hash2_ ^ pb, 8, bit);
  const int p4 = r3.refineStretched(s, hash3_ ^ pb, 8, bit);
  probability = (p2 + 2 * p3 + p4 + 2) >> 2;
  TOLVY_ASSERT(probability >= 0 && probability <= 4095);

  if (state.bitPosition != 7) {
    // The next bit's contexts differ only in their lowest bit (partial byte
    // 2pb or 2pb + 1); start fetching both curves of each large refiner.
    r1.prefetchPair(context1_ + 2 * pb);
    r2.prefetchPair(hash2_ ^ (2 * pb));
    r3.prefetchPair(hash3_ ^ (2 * pb));
  }
}

}  // namespace tolvy
