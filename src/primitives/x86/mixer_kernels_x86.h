// x86 variants of the mixing kernels, each equal bit for bit to the scalar
// definitions in mixing_network.cpp. SSE2 is part of x86-64 and always
// built; AVX2 is built in its own file with -mavx2 and only handed out after
// the CPU check.
#pragma once
#include <cstdint>

namespace tolvy {

struct MixerKernels;

// "sse2" or "avx2" when built for this target and supported by the CPU,
// else null.
const MixerKernels* findMixerKernelsX86(const char* name);

int32_t dotProductSse2(const int16_t* inputs, const int16_t* weights, int count);
void trainWeightsSse2(const int16_t* inputs, int16_t* weights, int count, int err);
int32_t dotProductAvx2(const int16_t* inputs, const int16_t* weights, int count);
void trainWeightsAvx2(const int16_t* inputs, int16_t* weights, int count, int err);
void dotProductsSse2(const int16_t* inputs, const int16_t* weights, int64_t stride, const int32_t* selected,
                     int sets, int count, int32_t* out);
void trainSetsSse2(const int16_t* inputs, int16_t* weights, int64_t stride, const int32_t* selected,
                   const int32_t* errs, int sets, int count);
void dotProductsAvx2(const int16_t* inputs, const int16_t* weights, int64_t stride, const int32_t* selected,
                     int sets, int count, int32_t* out);
void trainSetsAvx2(const int16_t* inputs, int16_t* weights, int64_t stride, const int32_t* selected,
                   const int32_t* errs, int sets, int count);

}  // namespace tolvy
