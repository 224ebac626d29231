// AVX2 mixing kernels, sixteen 16-bit lanes at a time, with one SSE-width
// step for a remaining group of eight. Same operations as the SSE2 version.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "primitives/x86/mixer_kernels_x86.h"

namespace tolvy {

int32_t dotProductAvx2(const int16_t* inputs, const int16_t* weights, int count) {
  const int n = (count + 7) & ~7;
  __m256i sum = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs + i));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i));
    sum = _mm256_add_epi32(sum, _mm256_srai_epi32(_mm256_madd_epi16(x, w), 8));
  }
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  if (i < n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
    s = _mm_add_epi32(s, _mm_srai_epi32(_mm_madd_epi16(x, w), 8));
  }
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(s);
}

void trainWeightsAvx2(const int16_t* inputs, int16_t* weights, int count, int err) {
  const int n = (count + 7) & ~7;
  const __m256i e = _mm256_set1_epi16(static_cast<int16_t>(err));
  const __m256i one = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs + i));
    __m256i* wp = reinterpret_cast<__m256i*>(weights + i);
    __m256i h = _mm256_mulhi_epi16(_mm256_adds_epi16(x, x), e);
    h = _mm256_srai_epi16(_mm256_adds_epi16(h, one), 1);
    _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), h));
  }
  if (i < n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
    __m128i* wp = reinterpret_cast<__m128i*>(weights + i);
    __m128i h = _mm_mulhi_epi16(_mm_adds_epi16(x, x), _mm256_castsi256_si128(e));
    h = _mm_srai_epi16(_mm_adds_epi16(h, _mm256_castsi256_si128(one)), 1);
    _mm_storeu_si128(wp, _mm_adds_epi16(_mm_loadu_si128(wp), h));
  }
}

}  // namespace tolvy
#endif
