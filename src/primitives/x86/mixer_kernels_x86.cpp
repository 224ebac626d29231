/*
 * Turns a kernel set's name into a table of its four functions, checking the CPU on each call so
 * that unsupported instructions are not handed out.
 */
#include "primitives/x86/mixer_kernels_x86.h"

#include <cstring>

#include "primitives/mixing_network.h"

namespace tolvy {

#if defined(__x86_64__) || defined(__i386__)

namespace {
// Static storage: the pointer returned by the lookup stays valid and is not freed.
const MixerKernels kSse2Kernels = {"sse2", dotProductSse2, trainWeightsSse2, dotProductsSse2, trainSetsSse2};
const MixerKernels kAvx2Kernels = {"avx2", dotProductAvx2, trainWeightsAvx2, dotProductsAvx2, trainSetsAvx2};
}  // namespace

const MixerKernels* findMixerKernelsX86(const char* name) {
  if (std::strcmp(name, "sse2") == 0 && __builtin_cpu_supports("sse2")) return &kSse2Kernels;
  if (std::strcmp(name, "avx2") == 0 && __builtin_cpu_supports("avx2")) return &kAvx2Kernels;
  return nullptr;
}

#else

const MixerKernels* findMixerKernelsX86(const char*) { return nullptr; }

#endif

}  // namespace tolvy
