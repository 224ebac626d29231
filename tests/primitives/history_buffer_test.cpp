// HistoryBuffer: positions wrap at the power-of-two size.
#include <gtest/gtest.h>

#include "coding_state_driver.h"
#include "primitives/coding_state.h"

namespace tolvy {
namespace {

TEST(HistoryBuffer, BackAndAtWrapAtTheSize) {
  tolvy_test::startCoding(0);  // 2^19 bytes
  ASSERT_EQ(historyBuffer.size(), 1 << 19);
  EXPECT_EQ(historyBuffer.back(1), 0);  // nothing coded: the zero fill
  const auto value = [](int i) { return (i * 7 + i / 4096) & 255; };
  const int n = (1 << 19) + 5;
  for (int i = 0; i < n; ++i) historyBuffer.append(value(i));
  EXPECT_EQ(bytesCoded, n);
  // Byte n - 1 went to position 4, overwriting byte 4.
  EXPECT_NE(value(n - 1), value(4));
  EXPECT_EQ(historyBuffer.back(1), value(n - 1));
  EXPECT_EQ(historyBuffer.at(4), historyBuffer.back(1));
  EXPECT_EQ(historyBuffer.at(n - 1), historyBuffer.back(1));
  // back(i) beyond the size returns a newer byte.
  EXPECT_EQ(historyBuffer.back((1 << 19) + 1), historyBuffer.back(1));
  EXPECT_EQ(historyBuffer.back(6), value((1 << 19) - 1));  // the last position, not yet overwritten
}

}  // namespace
}  // namespace tolvy
