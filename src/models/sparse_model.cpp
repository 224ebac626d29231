#include "models/sparse_model.h"

namespace tolvy {

void SparseContexts::nextContexts(uint32_t out[kContexts]) const {
  const uint32_t f = coding_.lastFourBytes;  // b4 b3 b2 b1, b1 in bits 0..7
  const uint32_t b1 = f & 0xFF;
  const uint32_t b3 = (f >> 16) & 0xFF;
  const uint32_t b4 = f >> 24;
  const uint32_t b5 = coding_.back(5);
  const uint32_t b6 = coding_.back(6);
  const uint32_t b8 = coding_.back(8);
  out[0] = f & 0x00FF00FF;
  out[1] = f & 0xFF0000FF;
  out[2] = f & 0x00FFFF00;
  out[3] = f & 0xFF00FF00;
  // The constants in bits 17..19 keep the four two-byte pairs apart.
  out[4] = 0x20000 + (b5 << 8) + b1;
  out[5] = 0x40000 + (b6 << 8) + b1;
  out[6] = 0x60000 + (b6 << 8) + b3;
  out[7] = 0x80000 + (b8 << 8) + b4;
  out[8] = f & 0x00F0F0F0;
  out[9] = (f & 0xF0F0F0F0) + 1;
  out[10] = (f & 0x00F8F8F8) + 2;
  out[11] = (f & 0xF8F8F8F8) + 3;
}

void SkipContexts::nextContexts(uint32_t out[kContexts]) const {
  // Bare byte values: the table mixes each context's position into its
  // hash, so equal bytes at different distances do not collide.
  for (int i = 0; i < kContexts; ++i) out[i] = static_cast<uint32_t>(coding_.back(i + 1));
}

}  // namespace tolvy
