// SSE2 mixing kernels, eight 16-bit lanes at a time. The arrays may be
// unaligned here (loads are unaligned, which costs nothing on aligned data).
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "primitives/x86/mixer_kernels_x86.h"

namespace tolvy {

// pmaddwd forms the pair sums in wrapping 32 bits, psrad shifts each pair
// sum, paddd adds them: exactly the scalar order of operations (the total is
// a wrapping sum, so the lane order does not matter).
int32_t dotProductSse2(const int16_t* inputs, const int16_t* weights, int count) {
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < count; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
    sum = _mm_add_epi32(sum, _mm_srai_epi32(_mm_madd_epi16(x, w), 8));
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum);
}

// paddsw, pmulhw, paddsw, psraw, paddsw: the saturating steps of the rule.
void trainWeightsSse2(const int16_t* inputs, int16_t* weights, int count, int err) {
  const __m128i e = _mm_set1_epi16(static_cast<int16_t>(err));
  const __m128i one = _mm_set1_epi16(1);
  for (int i = 0; i < count; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
    __m128i* wp = reinterpret_cast<__m128i*>(weights + i);
    __m128i h = _mm_mulhi_epi16(_mm_adds_epi16(x, x), e);
    h = _mm_srai_epi16(_mm_adds_epi16(h, one), 1);
    _mm_storeu_si128(wp, _mm_adds_epi16(_mm_loadu_si128(wp), h));
  }
}

}  // namespace tolvy
#endif
