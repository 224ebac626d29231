#include "driver/transforms/x86_code.h"

#include <vector>

namespace tolvy {

bool isX86Elf(const unsigned char* head, size_t n) {
  // e_ident: 7F 'E' 'L' 'F', class (1 or 2), data (1: little endian);
  // e_machine, a little-endian 16-bit field at offset 18.
  if (n < 20 || head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') return false;
  if ((head[4] != 1 && head[4] != 2) || head[5] != 1) return false;
  const int machine = head[18] | head[19] << 8;
  return machine == kElfMachineX86 || machine == kElfMachineX86_64;
}

CallDensity countNearCalls(FILE* file) {
  CallDensity d;
  constexpr size_t kBlock = size_t(1) << 16;
  // Four bytes carried over from the block before, so that a call across
  // two blocks counts.
  std::vector<unsigned char> buffer(kBlock + 4);
  size_t carried = 0;
  for (;;) {
    const size_t got = std::fread(buffer.data() + carried, 1, kBlock, file);
    if (got == 0) break;
    d.bytes += static_cast<int64_t>(got);
    const size_t n = carried + got;
    const unsigned char* b = buffer.data();
    size_t i = 0;
    for (; i + 4 < n; ++i)
      if ((b[i] == 0xE8 || b[i] == 0xE9) && b[i + 1] != 0 && (b[i + 4] == 0x00 || b[i + 4] == 0xFF)) ++d.calls;
    carried = n - i;  // at most 4
    for (size_t k = 0; k < carried; ++k) buffer[k] = b[i + k];
  }
  return d;
}

bool looksLikeX86Code(const CallDensity& density) {
  return density.calls >= 64 && density.calls * 512 >= density.bytes;
}

}  // namespace tolvy
