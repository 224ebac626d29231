// The network's last layer is one weight set over eight inputs (seven
// outputs of the first layer and a zero): its dot product and training
// fit one SSE2 register each, so the network does them inline rather than
// through the kernel table. Each equals the scalar definition
// (dotProductScalar, trainWeightsScalar at count 8) bit for bit, by the
// same operations as the kernels' eight-lane step. SSE2 is part of x86-64;
// without it kEightLaneLayer is false and the network never calls these.
#pragma once
#include <cstdint>

#include "primitives/common.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace tolvy {

constexpr bool kEightLaneLayer = true;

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

// The layer's steps as the network takes them. Trains weights with the
// eight inputs at inputs and err.
TOLVY_FORCEINLINE void trainEightLanes(const int16_t* inputs, int16_t* weights, int err) {
  trainEightSse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs)), weights, err);
}
// Copies the eight inputs at stretched (16-byte aligned) to inputs and
// returns their dot product with weights, from one register.
TOLVY_FORCEINLINE int32_t storeAndDotEightLanes(const int16_t* stretched, int16_t* inputs, const int16_t* weights) {
  const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(stretched));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(inputs), x);
  return dotEightSse2(x, weights);
}
// Eight zeros at p (unaligned), without a loop.
TOLVY_FORCEINLINE void storeEightZeros(int16_t* p) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_setzero_si128());
}

}  // namespace tolvy

#else

namespace tolvy {

constexpr bool kEightLaneLayer = false;
// Never called (kEightLaneLayer is false); present so that the network's
// one body compiles for every target.
inline void trainEightLanes(const int16_t*, int16_t*, int) {}
inline int32_t storeAndDotEightLanes(const int16_t*, int16_t*, const int16_t*) { return 0; }
TOLVY_FORCEINLINE void storeEightZeros(int16_t* p) {
  for (int i = 0; i < 8; ++i) p[i] = 0;
}

}  // namespace tolvy

#endif
