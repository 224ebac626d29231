// The per-level table: the sizes as the format fixes them.
#include "primitives/level_parameters.h"

#include <gtest/gtest.h>

#include "primitives/coding_state.h"

namespace tolvy {
namespace {

int64_t mib(int64_t n) { return n << 20; }

// Level 4 in full, in the units the format's tables are known by.
TEST(LevelParameters, LevelFour) {
  const LevelParameters& p = levelParameters(4);
  EXPECT_EQ(p.historyBytes, mib(8));
  EXPECT_EQ(p.matchEntries, int64_t(1) << 21);
  EXPECT_EQ(p.orderTableBytes, mib(32));
  EXPECT_EQ(p.runRecords, int64_t(1) << 18);
  EXPECT_TRUE(p.level4Models);
}

// Every size doubles from one level to the next; the level-4 models start
// at level 4 (their tables' sizes: models/level4_models_test.cpp).
TEST(LevelParameters, SizesDoublePerLevel) {
  EXPECT_EQ(levelParameters(0).historyBytes, int64_t(1) << 19);
  EXPECT_EQ(levelParameters(9).orderTableBytes, mib(1024));
  for (int level = 1; level <= kMaxLevel; ++level) {
    SCOPED_TRACE(level);
    const LevelParameters& a = levelParameters(level - 1);
    const LevelParameters& b = levelParameters(level);
    EXPECT_EQ(b.historyBytes, 2 * a.historyBytes);
    EXPECT_EQ(b.matchEntries, 2 * a.matchEntries);
    EXPECT_EQ(b.orderTableBytes, 2 * a.orderTableBytes);
    EXPECT_EQ(b.runRecords, 2 * a.runRecords);
    EXPECT_EQ(b.level4Models, level >= 4);
  }
}

// A stream's coding state takes its history size from the table.
TEST(LevelParameters, CodingStateSizesTheHistory) {
  for (int level : {0, 1, 5}) {
    CodingState codingState(level);
    EXPECT_EQ(codingState.level, level);
    EXPECT_EQ(codingState.history.size(), levelParameters(level).historyBytes);
    EXPECT_EQ(codingState.history.mask(), uint32_t(levelParameters(level).historyBytes - 1));
  }
}

}  // namespace
}  // namespace tolvy
