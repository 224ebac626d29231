#include "driver/progress.h"

#include <cstdio>

namespace tolvy {

namespace {
bool progressOn = true;
}

void enableProgress(bool on) { progressOn = on; }

void showProgress(int64_t position) {
  if (progressOn && position > 0 && (position & 0x3FFF) == 0) {
    std::printf("%10lld \b\b\b\b\b\b\b\b\b\b\b", static_cast<long long>(position));
    std::fflush(stdout);
  }
}

}  // namespace tolvy
