// The forms of the ContextHashTable's per-context steps that the table
// uses: the SSE2 forms (x86/context_hash_kernels_sse2.h) where the target
// has SSE2, which is all of x86-64, else the scalar definitions
// (context_hash_kernels.h). Both give the same results bit for bit.
#pragma once
#include <cstdint>

#include "primitives/common.h"
#include "primitives/context_hash_kernels.h"
#include "primitives/x86/context_hash_kernels_sse2.h"

namespace tolvy {

#if defined(__SSE2__)
using HistoryInputTables = HistoryInputTablesSse2;
// checksumHitsScalar's result for the bucket's seven checksums, which are
// its first 14 bytes.
TOLVY_FORCEINLINE unsigned checksumHits(const void* bucket, uint16_t checksum) {
  return checksumHitsSse2(bucket, checksum);
}
#else
using HistoryInputTables = HistoryInputTablesScalar;
TOLVY_FORCEINLINE unsigned checksumHits(const void* bucket, uint16_t checksum) {
  return checksumHitsScalar(static_cast<const uint16_t*>(bucket), checksum);
}
#endif

}  // namespace tolvy
