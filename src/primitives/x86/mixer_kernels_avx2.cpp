// AVX2 mixing kernels, sixteen 16-bit lanes at a time, with one SSE-width
// step for a remaining group of eight. Same operations as the SSE2 version.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "primitives/x86/mixer_kernels_x86.h"
#include "primitives/x86/set_groups.h"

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

namespace {

// S sets at a time, the input chunk loaded once for all of them; each set's
// sum is formed exactly as in dotProductAvx2.
template <int S>
void dotProductsAvx2Group(const int16_t* inputs, const int16_t* const* sets, int count, int32_t* out) {
  const int n = (count + 7) & ~7;
  __m256i sum[S];
  TOLVY_UNROLL_SETS
  for (int k = 0; k < S; ++k) sum[k] = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs + i));
    TOLVY_UNROLL_SETS
    for (int k = 0; k < S; ++k) {
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sets[k] + i));
      sum[k] = _mm256_add_epi32(sum[k], _mm256_srai_epi32(_mm256_madd_epi16(x, w), 8));
    }
  }
  __m128i s[S];
  TOLVY_UNROLL_SETS
  for (int k = 0; k < S; ++k)
    s[k] = _mm_add_epi32(_mm256_castsi256_si128(sum[k]), _mm256_extracti128_si256(sum[k], 1));
  if (i < n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
    TOLVY_UNROLL_SETS
    for (int k = 0; k < S; ++k) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sets[k] + i));
      s[k] = _mm_add_epi32(s[k], _mm_srai_epi32(_mm_madd_epi16(x, w), 8));
    }
  }
  TOLVY_UNROLL_SETS
  for (int k = 0; k < S; ++k) {
    __m128i t = _mm_add_epi32(s[k], _mm_shuffle_epi32(s[k], _MM_SHUFFLE(1, 0, 3, 2)));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
    out[k] = _mm_cvtsi128_si32(t);
  }
}

// Chunk by chunk, set after set: the elements are independent, so this has
// the effect of training the sets one after the other (also when two of
// them are the same set).
template <int S>
void trainSetsAvx2Group(const int16_t* inputs, int16_t* const* sets, const int32_t* errs, int count) {
  const int n = (count + 7) & ~7;
  __m256i e[S];
  TOLVY_UNROLL_SETS
  for (int k = 0; k < S; ++k) e[k] = _mm256_set1_epi16(static_cast<int16_t>(errs[k]));
  const __m256i one = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs + i));
    const __m256i a = _mm256_adds_epi16(x, x);
    TOLVY_UNROLL_SETS
    for (int k = 0; k < S; ++k) {
      __m256i* wp = reinterpret_cast<__m256i*>(sets[k] + i);
      __m256i h = _mm256_mulhi_epi16(a, e[k]);
      h = _mm256_srai_epi16(_mm256_adds_epi16(h, one), 1);
      _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), h));
    }
  }
  if (i < n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
    const __m128i a = _mm_adds_epi16(x, x);
    TOLVY_UNROLL_SETS
    for (int k = 0; k < S; ++k) {
      __m128i* wp = reinterpret_cast<__m128i*>(sets[k] + i);
      __m128i h = _mm_mulhi_epi16(a, _mm256_castsi256_si128(e[k]));
      h = _mm_srai_epi16(_mm_adds_epi16(h, _mm256_castsi256_si128(one)), 1);
      _mm_storeu_si128(wp, _mm_adds_epi16(_mm_loadu_si128(wp), h));
    }
  }
}

}  // namespace

void dotProductsAvx2(const int16_t* inputs, const int16_t* weights, int64_t stride, const int32_t* selected,
                     int sets, int count, int32_t* out) {
  forEachSetGroup(sets, [&](auto size, int first) {
    constexpr int G = decltype(size)::value;
    const int16_t* p[G];
    for (int k = 0; k < G; ++k) p[k] = weights + selected[first + k] * stride;
    dotProductsAvx2Group<G>(inputs, p, count, out + first);
  });
}

void trainSetsAvx2(const int16_t* inputs, int16_t* weights, int64_t stride, const int32_t* selected,
                   const int32_t* errs, int sets, int count) {
  forEachSetGroup(sets, [&](auto size, int first) {
    constexpr int G = decltype(size)::value;
    int16_t* p[G];
    for (int k = 0; k < G; ++k) p[k] = weights + selected[first + k] * stride;
    trainSetsAvx2Group<G>(inputs, p, errs + first, count);
  });
}

}  // namespace tolvy
#endif
