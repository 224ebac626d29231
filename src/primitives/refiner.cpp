#include "primitives/refiner.h"

#include <cstring>

namespace tolvy {

Refiner::Refiner(int n) : contextCount_(n), points_(int64_t(n) * 33) {
  for (int j = 0; j < 33; ++j) points_[j] = static_cast<uint16_t>(logistic((j - 16) * 128) * 16);
  for (int c = 1; c < n; ++c) std::memcpy(&points_[int64_t(c) * 33], &points_[0], 33 * sizeof(uint16_t));
}

}  // namespace tolvy
