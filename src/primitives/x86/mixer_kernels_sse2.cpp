// SSE2 mixing kernels: the body of mixer_kernels_body.h over eight 16-bit
// lanes. SSE2 is part of x86-64, so this file needs no extra flags.
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "primitives/x86/mixer_kernels_body.h"
#include "primitives/x86/mixer_kernels_x86.h"

namespace tolvy {

namespace {

// With eight lanes the main loop covers the whole rounded count, so the templates' branch for a
// leftover group, guarded by kLanes > 8, is never taken.
struct Sse2Lanes {
  using V = __m128i;
  static constexpr int kLanes = 8;
  static TOLVY_FORCEINLINE V load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static TOLVY_FORCEINLINE void store(int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static TOLVY_FORCEINLINE V zero() { return _mm_setzero_si128(); }
  static TOLVY_FORCEINLINE V set16(int16_t v) { return _mm_set1_epi16(v); }
  static TOLVY_FORCEINLINE V maddShift8(V x, V w) { return _mm_srai_epi32(_mm_madd_epi16(x, w), 8); }
  static TOLVY_FORCEINLINE V add32(V a, V b) { return _mm_add_epi32(a, b); }
  static TOLVY_FORCEINLINE V adds16(V a, V b) { return _mm_adds_epi16(a, b); }
  static TOLVY_FORCEINLINE V trainStep(V a, V e, V w) { return x86::trainStepNarrow(a, e, w); }
  static TOLVY_FORCEINLINE __m128i low(V v) { return v; }
  // Already four 32-bit sums, so horizontalSum can take them as they are.
  static TOLVY_FORCEINLINE __m128i fold(V v) { return v; }
};

}  // namespace

int32_t dotProductSse2(const int16_t* inputs, const int16_t* weights, int count) {
  return x86::dotProduct<Sse2Lanes>(inputs, weights, count);
}

// The body narrows err to 16 bits, so it must lie in -32768..32767; 40000 would act as -25536.
void trainWeightsSse2(const int16_t* inputs, int16_t* weights, int count, int err) {
  x86::trainWeights<Sse2Lanes>(inputs, weights, count, err);
}

// Ten sets run as a group of eight and a group of two; the sum for selected[k] lands in out[k],
// and stride counts 16-bit weights, not bytes.
void dotProductsSse2(const int16_t* inputs, const int16_t* weights, int64_t stride, const int32_t* selected,
                     int sets, int count, int32_t* out) {
  x86::dotProducts<Sse2Lanes>(inputs, weights, stride, selected, sets, count, out);
}

// Within a chunk each set's weights are stored before the next set's are loaded, so a set selected
// twice gets both updates.
void trainSetsSse2(const int16_t* inputs, int16_t* weights, int64_t stride, const int32_t* selected,
                   const int32_t* errs, int sets, int count) {
  x86::trainSets<Sse2Lanes>(inputs, weights, stride, selected, errs, sets, count);
}

}  // namespace tolvy
#endif
