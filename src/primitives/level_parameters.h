// Per-level parameters: every size and count that depends on the
// compression level, one row per level 0..9. Level 0 stores the bytes (no
// model runs); its row still gives the history size the driver allocates.
// All values are part of the archive format.
#pragma once
#include <cstdint>

namespace tolvy {

struct LevelParameters {
  int64_t historyBytes;  // HistoryBuffer: 2^(19 + level) bytes
};

constexpr int kMinLevel = 0;
constexpr int kMaxLevel = 9;

// The row of level 0..9.
const LevelParameters& levelParameters(int level);

}  // namespace tolvy
