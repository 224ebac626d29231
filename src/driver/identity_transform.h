// IdentityTransform (type 0, and every type value without a transform of
// its own): the encoded form is the file itself.
#pragma once
#include "driver/transform.h"

namespace tolvy {

class IdentityTransform : public Transform {
 public:
  explicit IdentityTransform(ArithmeticCoder* coder_) : Transform(coder_) {}
  void encode(FILE* input, int size) override {
    for (int i = 0; i < size; ++i) putc_unlocked(getc_unlocked(input) & 255, encodedFile);
  }
  int decode() override { return readEncodedByte(); }
};

}  // namespace tolvy
