// SSE2 mixing kernels, eight 16-bit lanes at a time. The arrays may be
// unaligned here (loads are unaligned, which costs nothing on aligned data).
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "primitives/x86/mixer_kernels_x86.h"
#include "primitives/x86/set_groups.h"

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

namespace {

// S sets at a time, the input chunk loaded once for all of them; each set's
// sum is formed exactly as in dotProductSse2.
template <int S>
void dotProductsSse2Group(const int16_t* inputs, const int16_t* const* sets, int count, int32_t* out) {
  __m128i sum[S];
  TOLVY_UNROLL_SETS
  for (int k = 0; k < S; ++k) sum[k] = _mm_setzero_si128();
  for (int i = 0; i < count; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
    TOLVY_UNROLL_SETS
    for (int k = 0; k < S; ++k) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sets[k] + i));
      sum[k] = _mm_add_epi32(sum[k], _mm_srai_epi32(_mm_madd_epi16(x, w), 8));
    }
  }
  TOLVY_UNROLL_SETS
  for (int k = 0; k < S; ++k) {
    __m128i t = _mm_add_epi32(sum[k], _mm_shuffle_epi32(sum[k], _MM_SHUFFLE(1, 0, 3, 2)));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
    out[k] = _mm_cvtsi128_si32(t);
  }
}

// Chunk by chunk, set after set: the elements are independent, so this has
// the effect of training the sets one after the other (also when two of
// them are the same set).
template <int S>
void trainSetsSse2Group(const int16_t* inputs, int16_t* const* sets, const int32_t* errs, int count) {
  __m128i e[S];
  TOLVY_UNROLL_SETS
  for (int k = 0; k < S; ++k) e[k] = _mm_set1_epi16(static_cast<int16_t>(errs[k]));
  const __m128i one = _mm_set1_epi16(1);
  for (int i = 0; i < count; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
    const __m128i a = _mm_adds_epi16(x, x);
    TOLVY_UNROLL_SETS
    for (int k = 0; k < S; ++k) {
      __m128i* wp = reinterpret_cast<__m128i*>(sets[k] + i);
      __m128i h = _mm_mulhi_epi16(a, e[k]);
      h = _mm_srai_epi16(_mm_adds_epi16(h, one), 1);
      _mm_storeu_si128(wp, _mm_adds_epi16(_mm_loadu_si128(wp), h));
    }
  }
}

}  // namespace

void dotProductsSse2(const int16_t* inputs, const int16_t* weights, int64_t stride, const int32_t* selected,
                     int sets, int count, int32_t* out) {
  forEachSetGroup(sets, [&](auto size, int first) {
    constexpr int G = decltype(size)::value;
    const int16_t* p[G];
    for (int k = 0; k < G; ++k) p[k] = weights + selected[first + k] * stride;
    dotProductsSse2Group<G>(inputs, p, count, out + first);
  });
}

void trainSetsSse2(const int16_t* inputs, int16_t* weights, int64_t stride, const int32_t* selected,
                   const int32_t* errs, int sets, int count) {
  forEachSetGroup(sets, [&](auto size, int first) {
    constexpr int G = decltype(size)::value;
    int16_t* p[G];
    for (int k = 0; k < G; ++k) p[k] = weights + selected[first + k] * stride;
    trainSetsSse2Group<G>(inputs, p, errs + first, count);
  });
}

}  // namespace tolvy
#endif
