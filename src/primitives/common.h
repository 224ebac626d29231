// Compiler helpers shared by every layer. Keep an annotation only where it
// measurably helps the per-bit path.
#pragma once
#include <cstdint>

#include "platform/assert.h"

#if defined(__GNUC__)
#define TOLVY_FORCEINLINE inline __attribute__((always_inline))
#define TOLVY_NOINLINE __attribute__((noinline))
#define TOLVY_LIKELY(x) __builtin_expect(!!(x), 1)
#define TOLVY_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define TOLVY_FORCEINLINE inline
#define TOLVY_NOINLINE
#define TOLVY_LIKELY(x) (x)
#define TOLVY_UNLIKELY(x) (x)
#endif

// A cache hint only; it never changes a result. Build with
// -DTOLVY_NO_PREFETCH to measure what the hints bring.
#if defined(__GNUC__) && !defined(TOLVY_NO_PREFETCH)
#define TOLVY_PREFETCH(p) __builtin_prefetch(p)
#else
#define TOLVY_PREFETCH(p) ((void)(p))
#endif

