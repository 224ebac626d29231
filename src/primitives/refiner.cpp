#include "primitives/refiner.h"

#include <algorithm>
#include <cstring>

namespace tolvy {

Refiner::Refiner(const CodingState& state, int n) : state_(&state), contextCount_(n), points_(int64_t(n) * 33) {
  for (int j = 0; j < 33; ++j) points_[j] = static_cast<uint16_t>(logistic((j - 16) * 128) * 16);
  // Every context starts with the same curve: copy the rows made so far
  // onto the next ones, doubling each time.
  for (int64_t done = 1; done < n;) {
    const int64_t rows = std::min<int64_t>(done, n - done);
    std::memcpy(&points_[done * 33], &points_[0], size_t(rows) * 33 * sizeof(uint16_t));
    done += rows;
  }
}

}  // namespace tolvy
