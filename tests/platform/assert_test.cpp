// TOLVY_ASSERT as it is when enabled, whatever this build's setting.
#ifndef TOLVY_ASSERTIONS
#define TOLVY_ASSERTIONS
#endif
#include "platform/assert.h"

#include <gtest/gtest.h>

namespace {

TEST(AssertDeathTest, FailurePrintsWhereAndWhatThenAborts) {
  EXPECT_DEATH(TOLVY_ASSERT(1 + 1 == 3), "assert_test\\.cpp:[0-9]+: assertion failed: 1 \\+ 1 == 3");
}

TEST(Assert, HoldingConditionIsEvaluatedOnce) {
  int calls = 0;
  TOLVY_ASSERT(++calls == 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
