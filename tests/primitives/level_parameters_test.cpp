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
  EXPECT_EQ(p.sparseTableBytes, mib(4));
  EXPECT_EQ(p.skipTableBytes, mib(1));
  EXPECT_EQ(p.recordTableBytes, mib(4));
  EXPECT_EQ(p.indirectTableBytes, mib(4));
  EXPECT_EQ(p.wordTableBytes, mib(32));
  EXPECT_TRUE(p.level4Models);
  EXPECT_EQ(p.networkInputs, 360);
}

// Every size doubles from one level to the next; the level-4 models and
// their inputs start at level 4.
TEST(LevelParameters, SizesDoublePerLevel) {
  EXPECT_EQ(levelParameters(0).historyBytes, int64_t(1) << 19);
  EXPECT_EQ(levelParameters(9).wordTableBytes, mib(1024));
  for (int level = 1; level <= kMaxLevel; ++level) {
    SCOPED_TRACE(level);
    const LevelParameters& a = levelParameters(level - 1);
    const LevelParameters& b = levelParameters(level);
    EXPECT_EQ(b.historyBytes, 2 * a.historyBytes);
    EXPECT_EQ(b.matchEntries, 2 * a.matchEntries);
    EXPECT_EQ(b.orderTableBytes, 2 * a.orderTableBytes);
    EXPECT_EQ(b.runRecords, 2 * a.runRecords);
    EXPECT_EQ(b.sparseTableBytes, 2 * a.sparseTableBytes);
    EXPECT_EQ(b.skipTableBytes, 2 * a.skipTableBytes);
    EXPECT_EQ(b.recordTableBytes, 2 * a.recordTableBytes);
    EXPECT_EQ(b.indirectTableBytes, 2 * a.indirectTableBytes);
    EXPECT_EQ(b.wordTableBytes, 2 * a.wordTableBytes);
    EXPECT_EQ(b.level4Models, level >= 4);
    EXPECT_EQ(b.networkInputs, level >= 4 ? 360 : 60);
  }
}

// A run's coding state takes its history size from the table.
TEST(LevelParameters, CodingStateSizesTheHistory) {
  for (int level : {0, 1, 5}) {
    codingState = CodingState(level);
    EXPECT_EQ(codingState.level, level);
    EXPECT_EQ(codingState.history.size(), levelParameters(level).historyBytes);
    EXPECT_EQ(codingState.history.mask(), uint32_t(levelParameters(level).historyBytes - 1));
  }
  codingState = CodingState();
}

}  // namespace
}  // namespace tolvy
