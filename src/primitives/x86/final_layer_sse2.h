// The network's last layer is one weight set over eight inputs (seven
// outputs of the first layer and a zero): its dot product and training
// fit one SSE2 register each, so the network does them inline rather than
// through the kernel table. Each equals the scalar definition
// (dotProductScalar, trainWeightsScalar at count 8) bit for bit, by the
// same operations as the kernels' eight-lane step. SSE2 is part of x86-64.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

#include "primitives/common.h"

namespace tolvy {

// Sum over the four pairs of (x0*w0 + x1*w1) >> 8, in wrapping 32 bits.
TOLVY_FORCEINLINE int32_t dotEightSse2(__m128i x, const int16_t* weights) {
  __m128i s = _mm_srai_epi32(_mm_madd_epi16(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights))), 8);
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(s);
}

// For each lane: a = sat16(2x); h = (a * err) >> 16; h = sat16(h + 1) >> 1;
// w = sat16(w + h).
TOLVY_FORCEINLINE void trainEightSse2(__m128i x, int16_t* weights, int err) {
  __m128i* const wp = reinterpret_cast<__m128i*>(weights);
  const __m128i a = _mm_adds_epi16(x, x);
  const __m128i h = _mm_srai_epi16(
      _mm_adds_epi16(_mm_mulhi_epi16(a, _mm_set1_epi16(static_cast<int16_t>(err))), _mm_set1_epi16(1)), 1);
  _mm_storeu_si128(wp, _mm_adds_epi16(_mm_loadu_si128(wp), h));
}

}  // namespace tolvy
#endif
