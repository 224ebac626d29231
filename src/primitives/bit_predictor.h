// BitPredictor: the one place the ArithmeticCoder gets probabilities from.
// (Placeholder: predicts 2048 for every bit and only advances the coding
// state; the model chain replaces it.)
#pragma once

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
};

}  // namespace tolvy
