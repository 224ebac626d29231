// AVX2 mixing kernels: the body of mixer_kernels_body.h over sixteen 16-bit
// lanes, with one SSE-width step for a remaining group of eight. Compiled
// with -mavx2 (the file suffix); handed out only after the CPU check.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "primitives/x86/mixer_kernels_body.h"
#include "primitives/x86/mixer_kernels_x86.h"

namespace tolvy {

namespace {

struct Avx2Lanes {
  using V = __m256i;
  static constexpr int kLanes = 16;
  static TOLVY_FORCEINLINE V load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static TOLVY_FORCEINLINE void store(int16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
  static TOLVY_FORCEINLINE V zero() { return _mm256_setzero_si256(); }
  static TOLVY_FORCEINLINE V set16(int16_t v) { return _mm256_set1_epi16(v); }
  // Each pair sum is shifted before the sums are added, and the arithmetic shift rounds down:
  // inputs (300, -200) with weights (5, 10) give -500 >> 8 = -2. Shifting the total instead would
  // give other results.
  static TOLVY_FORCEINLINE V maddShift8(V x, V w) { return _mm256_srai_epi32(_mm256_madd_epi16(x, w), 8); }
  static TOLVY_FORCEINLINE V add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static TOLVY_FORCEINLINE V adds16(V a, V b) { return _mm256_adds_epi16(a, b); }
  // a is the input already doubled with saturation. For input 1000 and err 100, a is 2000, the
  // high half of 200000 is 3, and (3 + 1) >> 1 adds 2 to the weight.
  static TOLVY_FORCEINLINE V trainStep(V a, V e, V w) {
    const V h = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_mulhi_epi16(a, e), _mm256_set1_epi16(1)), 1);
    return _mm256_adds_epi16(w, h);
  }
  // Taken of the broadcast error, whose lanes are all equal, so its low half serves the last group
  // of eight.
  static TOLVY_FORCEINLINE __m128i low(V v) { return _mm256_castsi256_si128(v); }
  static TOLVY_FORCEINLINE __m128i fold(V v) {
    return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  }
};

}  // namespace

// A count of 20 is rounded up to 24, one step of sixteen and one of eight, so both arrays must be
// readable that far.
int32_t dotProductAvx2(const int16_t* inputs, const int16_t* weights, int count) {
  return x86::dotProduct<Avx2Lanes>(inputs, weights, count);
}

void trainWeightsAvx2(const int16_t* inputs, int16_t* weights, int count, int err) {
  x86::trainWeights<Avx2Lanes>(inputs, weights, count, err);
}

void dotProductsAvx2(const int16_t* inputs, const int16_t* weights, int64_t stride, const int32_t* selected,
                     int sets, int count, int32_t* out) {
  x86::dotProducts<Avx2Lanes>(inputs, weights, stride, selected, sets, count, out);
}

void trainSetsAvx2(const int16_t* inputs, int16_t* weights, int64_t stride, const int32_t* selected,
                   const int32_t* errs, int sets, int count) {
  x86::trainSets<Avx2Lanes>(inputs, weights, stride, selected, errs, sets, count);
}

}  // namespace tolvy
#endif
