#include "driver/progress.h"

#include <cstdio>

namespace tolvy {

void showProgress(int i) {
  if (i > 0 && (i & 0x3FFF) == 0) {
    std::printf("%10d \b\b\b\b\b\b\b\b\b\b\b", i);
    std::fflush(stdout);
  }
}

}  // namespace tolvy
