#include "driver/progress.h"

#include <cstdio>

namespace tolvy {

void Progress::show(int64_t position) const {
  if (on && position > 0 && (position & 0x3FFF) == 0) {
    std::printf("%10lld \b\b\b\b\b\b\b\b\b\b\b", static_cast<long long>(position));
    std::fflush(stdout);
  }
}

}  // namespace tolvy
