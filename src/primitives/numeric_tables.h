// Shared fixed-point conversions, the scaled logarithm, the refiner-context
// hash and the random generator.
//
// Number formats used throughout the predictor:
//   probability     12 bits, 0..4095: the chance that the next bit is 1,
//                   in units of 1/4096.
//   stretched value the logit of a probability, -2047..2047, 8 fractional
//                   bits (256 stands for a logit of 1).
//
// Every value produced here is part of the archive format: the tables are
// built by fixed integer rules (never from floating point) and must not be
// "improved". They are built once, during static initialisation of this
// file, before main() runs; nothing may read them from another file's static
// initialiser.
#pragma once
#include <cstdint>

#include "primitives/common.h"
#include "primitives/table_array.h"

namespace tolvy {

namespace detail {
// logit table: 4096 entries, stretched values -2047..2047.
extern Array16<int16_t> logitTable;
// log16 table: 65536 entries 0..255, about 16 * log2(index).
extern ByteArray log16Table;
// logistic table: 4097 entries, logistic(x) at index x + 2048.
extern Array16<int16_t> logisticTable;
// logistic interpolation points: P[k] is logistic((k - 16) * 128).
constexpr int kLogisticPoints[33] = {
    1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
    310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
    3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};
}  // namespace detail

// Stretched value (any int) -> probability 0..4095. Linear interpolation
// between 33 fixed points 128 apart, rounded to nearest; only arguments
// outside -2047..2047 give 0 or 4095.
TOLVY_FORCEINLINE int logistic(int x) {
  if (x > 2047) return 4095;
  if (x < -2047) return 0;
  const int w = x & 127;
  const int k = (x >> 7) + 16;
  return (detail::kLogisticPoints[k] * (128 - w) + detail::kLogisticPoints[k + 1] * w + 64) >> 7;
}

// The same values by table lookup, for the per-bit paths: arguments are
// clamped to -2048..2048, where logistic is already 0 and 4095.
TOLVY_FORCEINLINE int logisticByTable(int x) {
  x = x < -2048 ? -2048 : x;
  x = x > 2048 ? 2048 : x;
  return detail::logisticTable[x + 2048];
}

// Probability 0..4095 -> stretched value -2047..2047: the smallest x in
// -2047..2047 with logistic(x) >= p (and 2047 for p = 4095, which no x in
// range reaches). p must be in range; there is no check.
TOLVY_FORCEINLINE int logit(int p) {
  TOLVY_ASSERT(p >= 0 && p <= 4095);
  return detail::logitTable[p];
}

// x 0..65535 -> 0..255, close to 16 * log2(x) truncated (log16(0) = 0).
// x must be in range; there is no check.
TOLVY_FORCEINLINE int log16(int x) {
  TOLVY_ASSERT(x >= 0 && x <= 65535);
  return detail::log16Table[x];
}

// Hash of five unsigned 32-bit values (all arithmetic modulo 2^32). Callers
// with fewer values pass 0xFFFFFFFF for the missing ones, at the end.
TOLVY_FORCEINLINE uint32_t hash5(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  const uint32_t h = a * 200002979u + b * 30005491u + c * 50004239u + d * 70004807u + e * 110002499u;
  return h ^ (h >> 9) ^ (a >> 2) ^ (b >> 3) ^ (c >> 4) ^ (d >> 5) ^ (e >> 6);
}

// Lagged-XOR generator: each new word is the XOR of the words 24 and 55
// steps back. The run's instance lives in the coding state (it runs on for
// the whole run, see CodingState::random); a new generator is in the
// start-up state.
class RandomGenerator {
 public:
  RandomGenerator();
  RandomGenerator(const RandomGenerator&) = delete;
  RandomGenerator& operator=(const RandomGenerator&) = delete;
  RandomGenerator(RandomGenerator&&) = default;
  RandomGenerator& operator=(RandomGenerator&&) = default;

  TOLVY_FORCEINLINE uint32_t next() {
    const uint32_t i = static_cast<uint32_t>(++counter_);
    const uint32_t r = words_[(i - 24) & 63] ^ words_[(i + 9) & 63];
    words_[i & 63] = r;
    return r;
  }
  // Number of draws since construction.
  int32_t draws() const { return counter_; }

 private:
  uint32_t words_[64];
  int32_t counter_ = 0;
};

}  // namespace tolvy
