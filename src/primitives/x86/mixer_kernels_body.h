// The body of the vector mixing kernels, one for every instruction set.
// Each x86/mixer_kernels_<set>.cpp defines a lane type W for its set and
// instantiates these templates with it, in a file compiled for that set:
//   W::V               the vector of W::kLanes 16-bit lanes (8 or 16)
//   load, store        unaligned
//   zero, set16        all lanes 0 / one 16-bit value
//   maddShift8         (x0*w0 + x1*w1) >> 8 per pair of lanes, in 32 bits
//   add32              32-bit lane sums
//   trainStep          the weight step of one lane group: see trainWeights
//   low                the low eight 16-bit lanes (__m128i)
//   fold               the 32-bit lanes added down to four (__m128i)
// A vector wider than eight lanes leaves at most one group of eight at the
// end (counts are rounded up to a multiple of 8), which takes one SSE-width
// step. The operations are the scalar definitions' own (mixing_network.h):
// pmaddwd forms the pair sums in wrapping 32 bits, psrad shifts each pair
// sum, paddd adds them; paddsw, pmulhw, paddsw, psraw, paddsw are the
// saturating steps of the training rule. The total of a dot product is a
// wrapping sum, so the lane order does not matter.
//
// Included only by the kernel files. Everything here has internal linkage:
// each file's copy is compiled for its own instruction set, and the linker
// must never hand one file's copy to another.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "primitives/common.h"
#include "primitives/x86/set_groups.h"

namespace tolvy {
namespace x86 {
namespace {

// One group of eight lanes at SSE width, for what a wider vector leaves.
TOLVY_FORCEINLINE __m128i maddShift8Narrow(const int16_t* x, const int16_t* w) {
  return _mm_srai_epi32(_mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(w))),
                        8);
}
TOLVY_FORCEINLINE __m128i trainStepNarrow(__m128i a, __m128i e, __m128i w) {
  const __m128i h = _mm_srai_epi16(_mm_adds_epi16(_mm_mulhi_epi16(a, e), _mm_set1_epi16(1)), 1);
  return _mm_adds_epi16(w, h);
}
TOLVY_FORCEINLINE int32_t horizontalSum(__m128i s) {
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(s);
}

template <class W>
TOLVY_FORCEINLINE int32_t dotProduct(const int16_t* inputs, const int16_t* weights, int count) {
  const int n = (count + 7) & ~7;
  typename W::V sum = W::zero();
  int i = 0;
  for (; i + W::kLanes <= n; i += W::kLanes) sum = W::add32(sum, W::maddShift8(W::load(inputs + i), W::load(weights + i)));
  __m128i s = W::fold(sum);
  if (W::kLanes > 8 && i < n) s = _mm_add_epi32(s, maddShift8Narrow(inputs + i, weights + i));
  return horizontalSum(s);
}

// For every lane: a = sat16(2x); h = (a * err) >> 16; h = sat16(h + 1) >> 1;
// w = sat16(w + h).
template <class W>
TOLVY_FORCEINLINE void trainWeights(const int16_t* inputs, int16_t* weights, int count, int err) {
  const int n = (count + 7) & ~7;
  const typename W::V e = W::set16(static_cast<int16_t>(err));
  int i = 0;
  for (; i + W::kLanes <= n; i += W::kLanes) {
    const typename W::V x = W::load(inputs + i);
    W::store(weights + i, W::trainStep(W::adds16(x, x), e, W::load(weights + i)));
  }
  if (W::kLanes > 8 && i < n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
    __m128i* wp = reinterpret_cast<__m128i*>(weights + i);
    _mm_storeu_si128(wp, trainStepNarrow(_mm_adds_epi16(x, x), W::low(e), _mm_loadu_si128(wp)));
  }
}

// S sets at a time, the input chunk loaded once for all of them; each set's
// sum is formed exactly as in dotProduct.
template <class W, int S>
TOLVY_FORCEINLINE void dotProductsGroup(const int16_t* inputs, const int16_t* const* sets, int count, int32_t* out) {
  const int n = (count + 7) & ~7;
  typename W::V sum[S];
  TOLVY_UNROLL_SETS
  for (int k = 0; k < S; ++k) sum[k] = W::zero();
  int i = 0;
  for (; i + W::kLanes <= n; i += W::kLanes) {
    const typename W::V x = W::load(inputs + i);
    TOLVY_UNROLL_SETS
    for (int k = 0; k < S; ++k) sum[k] = W::add32(sum[k], W::maddShift8(x, W::load(sets[k] + i)));
  }
  __m128i s[S];
  TOLVY_UNROLL_SETS
  for (int k = 0; k < S; ++k) s[k] = W::fold(sum[k]);
  if (W::kLanes > 8 && i < n) {
    TOLVY_UNROLL_SETS
    for (int k = 0; k < S; ++k) s[k] = _mm_add_epi32(s[k], maddShift8Narrow(inputs + i, sets[k] + i));
  }
  TOLVY_UNROLL_SETS
  for (int k = 0; k < S; ++k) out[k] = horizontalSum(s[k]);
}

// Chunk by chunk, set after set: the elements are independent, so this has
// the effect of training the sets one after the other (also when two of
// them are the same set).
template <class W, int S>
TOLVY_FORCEINLINE void trainSetsGroup(const int16_t* inputs, int16_t* const* sets, const int32_t* errs, int count) {
  const int n = (count + 7) & ~7;
  typename W::V e[S];
  TOLVY_UNROLL_SETS
  for (int k = 0; k < S; ++k) e[k] = W::set16(static_cast<int16_t>(errs[k]));
  int i = 0;
  for (; i + W::kLanes <= n; i += W::kLanes) {
    const typename W::V x = W::load(inputs + i);
    const typename W::V a = W::adds16(x, x);
    TOLVY_UNROLL_SETS
    for (int k = 0; k < S; ++k) W::store(sets[k] + i, W::trainStep(a, e[k], W::load(sets[k] + i)));
  }
  if (W::kLanes > 8 && i < n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
    const __m128i a = _mm_adds_epi16(x, x);
    TOLVY_UNROLL_SETS
    for (int k = 0; k < S; ++k) {
      __m128i* wp = reinterpret_cast<__m128i*>(sets[k] + i);
      _mm_storeu_si128(wp, trainStepNarrow(a, W::low(e[k]), _mm_loadu_si128(wp)));
    }
  }
}

template <class W>
TOLVY_FORCEINLINE void dotProducts(const int16_t* inputs, const int16_t* weights, int64_t stride,
                                   const int32_t* selected, int sets, int count, int32_t* out) {
  forEachSetGroup(sets, [&](auto size, int first) {
    constexpr int G = decltype(size)::value;
    const int16_t* p[G];
    for (int k = 0; k < G; ++k) p[k] = weights + selected[first + k] * stride;
    dotProductsGroup<W, G>(inputs, p, count, out + first);
  });
}

template <class W>
TOLVY_FORCEINLINE void trainSets(const int16_t* inputs, int16_t* weights, int64_t stride, const int32_t* selected,
                                 const int32_t* errs, int sets, int count) {
  forEachSetGroup(sets, [&](auto size, int first) {
    constexpr int G = decltype(size)::value;
    int16_t* p[G];
    for (int k = 0; k < G; ++k) p[k] = weights + selected[first + k] * stride;
    trainSetsGroup<W, G>(inputs, p, errs + first, count);
  });
}

}  // namespace
}  // namespace x86
}  // namespace tolvy
