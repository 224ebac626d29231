// Shared by the vector kernels that work on several weight sets at once:
// the sets are taken in groups of up to eight, each group by a kernel whose
// set count is a template parameter, so that the sets' sums and errors stay
// in registers.
#pragma once
#include <type_traits>

#include "primitives/common.h"

// The per-set loops must be unrolled for the sets' sums and errors to stay in
// registers.
#if defined(__GNUC__) && !defined(__clang__)
#define TOLVY_UNROLL_SETS _Pragma("GCC unroll 8")
#elif defined(__clang__)
#define TOLVY_UNROLL_SETS _Pragma("unroll")
#else
#define TOLVY_UNROLL_SETS
#endif

namespace tolvy {

// Calls group(std::integral_constant<int, G>(), first) for each group of G
// sets (G = 1..8) starting at set index first.
template <class Group>
TOLVY_FORCEINLINE void forEachSetGroup(int sets, Group&& group) {
  for (int first = 0; first < sets; first += 8) {
    const int g = sets - first < 8 ? sets - first : 8;
    // The network's two shapes (7 selections, then 1 in the second layer)
    // come first, without a jump table that they would keep mispredicting.
    if (g == 7) {
      group(std::integral_constant<int, 7>(), first);
    } else if (g == 1) {
      group(std::integral_constant<int, 1>(), first);
    } else {
      switch (g) {
        case 2: group(std::integral_constant<int, 2>(), first); break;
        case 3: group(std::integral_constant<int, 3>(), first); break;
        case 4: group(std::integral_constant<int, 4>(), first); break;
        case 5: group(std::integral_constant<int, 5>(), first); break;
        case 6: group(std::integral_constant<int, 6>(), first); break;
        default: group(std::integral_constant<int, 8>(), first); break;
      }
    }
  }
}

}  // namespace tolvy
