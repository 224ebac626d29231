#include "primitives/run_table.h"

#include <cstring>

namespace tolvy {

RunTable::RunTable(const CodingState& state, int64_t n) : state_(state), bytes_(4 * n, state.hugePages), mask_(static_cast<uint32_t>(n - 1)) {
  TOLVY_ASSERT(n >= 8 && (n & (n - 1)) == 0);
  current_ = findRecord(0);
}

RunRecord* RunTable::findRecord(uint32_t h) {
  RunRecord* g = records() + ((h << 3) & mask_);
  const uint16_t checksum = static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
  int j = 0;
  for (; j < 8; ++j) {
    if (g[j].count == 0) g[j].checksum = checksum;  // claim an empty record
    if (g[j].checksum == checksum) break;
  }
  if (j == 0) return g;
  if (j < 8) {
    const RunRecord found = g[j];
    std::memmove(g + 1, g, j * sizeof(RunRecord));
    g[0] = found;
    return g;
  }
  // No match: drop the last record, or the one before it when the last has
  // the higher count (the last then stays last).
  const int drop = g[7].count > g[6].count ? 6 : 7;
  std::memmove(g + 1, g, drop * sizeof(RunRecord));
  g[0] = RunRecord{checksum, 0, 0};
  return g;
}

void RunTable::update(uint32_t h) {
  const int c1 = state_.back(1);
  RunRecord& r = *current_;
  if (r.count != 0 && r.byte == c1) {
    if (r.count < 255) ++r.count;
  } else {
    r.count = 1;
    r.byte = static_cast<uint8_t>(c1);
  }
  current_ = findRecord(h);
}

}  // namespace tolvy
