// HistoryBuffer: positions wrap at the power-of-two size.
#include <gtest/gtest.h>

#include "primitives/coding_state.h"

namespace tolvy {
namespace {

TEST(HistoryBuffer, BackAndAtWrapAtTheSize) {
  CodingState codingState(0);  // 2^19 bytes
  ASSERT_EQ(codingState.history.size(), 1 << 19);
  EXPECT_EQ(codingState.back(1), 0);  // nothing coded: the zero fill
  const auto value = [](int i) { return (i * 7 + i / 4096) & 255; };
  const int n = (1 << 19) + 5;
  for (int i = 0; i < n; ++i) codingState.takeByte(value(i));
  EXPECT_EQ(codingState.bytesCoded, n);
  // Byte n - 1 went to position 4, overwriting byte 4.
  EXPECT_NE(value(n - 1), value(4));
  EXPECT_EQ(codingState.back(1), value(n - 1));
  EXPECT_EQ(codingState.history.at(4), codingState.back(1));
  EXPECT_EQ(codingState.history.at(n - 1), codingState.back(1));
  // back(i) beyond the size returns a newer byte.
  EXPECT_EQ(codingState.back((1 << 19) + 1), codingState.back(1));
  EXPECT_EQ(codingState.back(6), value((1 << 19) - 1));  // the last position, not yet overwritten
}

}  // namespace
}  // namespace tolvy
