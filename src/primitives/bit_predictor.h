// BitPredictor: the one place the ArithmeticCoder gets probabilities from.
//
// After each coded bit, update() folds the bit into the global coding state,
// runs the order-n model (which runs every other model and the mixing
// network) and refines its output with four Refiners: R0 under the partial
// byte, then R1..R3 side by side on the blend (3 * R0 + p0) / 4 under the
// last byte, a hash of the last two and a hash of the last three bytes (each
// with the partial byte). Everything is created on the first update and
// lives for the whole run; nothing is reset between files.
#pragma once
#include <memory>

#include "models/order_n_model.h"
#include "primitives/refiner.h"

namespace tolvy {

class BitPredictor {
 public:
  BitPredictor();
  ~BitPredictor();
  BitPredictor(const BitPredictor&) = delete;
  BitPredictor& operator=(const BitPredictor&) = delete;

  // 12-bit probability that the next bit is 1: 0..4095.
  int probability = 2048;

  // Called once per coded bit, after the coder has set lastBit.
  void update();

  // Inspection (tests); null before the first update.
  OrderNModel& model() { return model_; }
  Refiner* refiner(int k) { return refiners_[k].get(); }

 private:
  void create();
  void startByte();

  std::unique_ptr<Refiner> refiners_[4];
  OrderNModel model_;
  // Per byte: b1 * 256 (R1) and the low 16 bits of the hashes of the last
  // two and three bytes (R2, R3); the partial byte completes each context.
  int context1_ = 0;
  int hash2_ = 0;
  int hash3_ = 0;
};

}  // namespace tolvy
