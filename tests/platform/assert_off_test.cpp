// TOLVY_ASSERT compiled out: the condition is not evaluated at all.
#undef TOLVY_ASSERTIONS
#include "platform/assert.h"

#include <gtest/gtest.h>

namespace {

TEST(AssertOff, ConditionIsNotEvaluated) {
  int calls = 0;
  TOLVY_ASSERT(++calls == 5);
  EXPECT_EQ(calls, 0);
}

}  // namespace
