// IdentityTransform (type 0, and every type value without a transform of
// its own): the encoded form is the file itself.
#pragma once
#include "driver/transforms/transform.h"

namespace tolvy {

class IdentityTransform : public Transform {
 public:
  explicit IdentityTransform(ByteSource* source_) : Transform(source_) {}
  void encode(FILE* input, int size) override {
    for (int i = 0; i < size; ++i) putc_unlocked(getc_unlocked(input) & 255, encodedFile);
  }
  int decode() override { return readEncodedByte(); }
};

}  // namespace tolvy
