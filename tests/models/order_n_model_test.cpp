// OrderNModel: the first bit, the inputs and selections of a normal bit,
// the long-match path and the hash chain.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "models/order_n_model.h"
#include "primitives/coding_state.h"

namespace tolvy {
namespace {

class ModelDriver {
 public:
  explicit ModelDriver(int level) : codingState(level), model(codingState) {}
  int codeBit(int bit) {
    codingState.takeBit(bit);
    return p = model.predict();
  }
  void codeByte(int c) {
    for (int i = 7; i >= 0; --i) codeBit((c >> i) & 1);
  }
  void codeBytes(const std::vector<uint8_t>& v) {
    for (uint8_t c : v) codeByte(c);
  }
  MixingNetwork& net() { return *model.network(); }
  std::vector<int> selections() {
    std::vector<int> s;
    for (int k = 0; k < net().selectedCount(); ++k) s.push_back(net().selected(k));
    return s;
  }

  CodingState codingState;  // the driver's own stream
  OrderNModel model;
  int p = -1;
};

TEST(OrderNModel, FirstBit) {
  ModelDriver d(1);
  EXPECT_EQ(d.model.network(), nullptr);
  const int p = d.codeBit(1);
  EXPECT_EQ(d.codingState.bitPosition, 1);
  ASSERT_NE(d.model.network(), nullptr);
  EXPECT_EQ(d.model.orderTable()->bucketCount(), (int64_t(1) << 22) / 64);
  EXPECT_EQ(d.model.runTable(0)->current(), &d.model.runTable(0)->record(0));
  // Bias, two match inputs, no context inputs (none set yet), three run
  // inputs; padded to 8.
  EXPECT_EQ(d.net().inputCount(), 8);
  EXPECT_EQ(d.net().input(0), 256);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(d.net().input(i), 0) << i;
  EXPECT_EQ(d.model.knownContexts(), 0);
  // K = 0 and b1 = b2 = 0: the upper half of selection 1.
  EXPECT_EQ(d.selections(), (std::vector<int>{64, 128 + 0, 2176, 2432 + 12, 3456, 3712 + 256 + 128, 5248 + 256 + 128}));
  // Weights 128: dot = 256 * 128 >> 8 = 128, >> 5 = 4 for every set.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(d.net().output(k), logistic(4));
  EXPECT_GE(p, 0);
  EXPECT_LE(p, 4095);
}

TEST(OrderNModel, InputsAndSelectionsOfNormalBits) {
  ModelDriver d(2);
  d.codeBytes({'t', 'h', 'e'});
  // Boundary after "the": 60 inputs (padded to 64), nine contexts set.
  EXPECT_EQ(d.net().inputCount(), 64);
  EXPECT_EQ(d.model.orderTable()->contextsSet(), 9);
  EXPECT_EQ(d.model.orderHash(0), 0u);
  EXPECT_EQ(d.model.orderHash(1), uint32_t('e') + 1);
  EXPECT_EQ(d.model.orderHash(2), (uint32_t('h') + 1) * 257 + 'e' + 1);
  EXPECT_EQ(d.model.orderHash(3), ((uint32_t('t') + 1) * 257 + 'h' + 1) * 257 + 'e' + 1);
  const int k0 = std::min(d.model.knownContexts(), 7);
  // bp 0: b1 'e' 0x65, b2 'h' 0x68, b3 't' 0x74.
  EXPECT_EQ(d.selections(), (std::vector<int>{k0 + 24, 128 + 808 + 1, 2176 + 96 + 13, 2432 + 4 + 1,
                                              3456 + 64 + 24 + 3, 3712 + 64 + 24 + 3, 5248 + 0x65}));
  // Three bits of the next byte: 0, 1, 1 (p = 0b1011 = 11, bp 3).
  d.codeBit(0);
  d.codeBit(1);
  d.codeBit(1);
  const int k3 = std::min(d.model.knownContexts(), 7);
  EXPECT_EQ(d.selections(), (std::vector<int>{k3 + 24, 941, 2285, 2477, 3547, 4571, 6124}));
  EXPECT_EQ(d.net().inputCount(), 64);
}

TEST(OrderNModel, SelectionsAtBitPositionOne) {
  ModelDriver d(1);
  d.codeBytes({'t', 'h', 'e', ' '});
  d.codeBit(1);  // p = 3
  const int k = std::min(d.model.knownContexts(), 7);
  // b1 ' ' 0x20, b2 'e' 0x65, b3 'h' 0x68.
  EXPECT_EQ(d.selections(), (std::vector<int>{k + 8, 128 + 256 + 1, 2176 + 32 + 12, 2432 + 12 + 0,
                                              3456 + 64 + 24 + 1, 3712 + 256 + 128 + 24 + 1,
                                              5248 + 256 + ((384 + 0x10) & 0xFF)}));
}

TEST(OrderNModel, EqualBytesUseTheUpperHalfOfSelectionOne) {
  ModelDriver d(1);
  d.codeBytes({'x', 'x', 'x'});
  EXPECT_GE(d.selections()[0], 64);
  d.codeByte('y');
  EXPECT_LT(d.selections()[0], 64);
}

TEST(OrderNModel, LongMatchBytes) {
  ModelDriver d(1);
  std::mt19937 rng(5);
  std::vector<uint8_t> block(900);
  for (auto& c : block) c = static_cast<uint8_t>(rng());
  d.codeBytes(block);
  // Second copy: the match is found at its sixth byte with length 6 and
  // grows by one a byte: reported 640 after byte 640, 641 after byte 641.
  for (int i = 0; i < 640; ++i) d.codeByte(block[i]);
  ASSERT_EQ(d.model.matchPredictor().reportedLength(), 640);
  EXPECT_EQ(d.net().inputCount(), 64);  // exactly 640 is a normal byte
  EXPECT_EQ(d.net().selectedCount(), 7);
  const uint32_t chain1 = d.model.orderHash(1), chain2 = d.model.orderHash(2);
  EXPECT_EQ(chain1, uint32_t(block[639]) + 1);
  for (int i = 640; i < 700; ++i) {
    d.codeByte(block[i]);
    EXPECT_EQ(d.net().inputCount(), 8) << i;  // bias and match inputs, padded
    EXPECT_EQ(d.selections(), std::vector<int>{0}) << i;
  }
  EXPECT_EQ(d.model.orderHash(1), chain1);  // the chain did not move
  // A byte that breaks the match: the report stays above 640 for it (the
  // lookup comes at the next boundary), so it is a long-match byte too.
  const int other = block[700] ^ 0x80;
  for (int i = 7; i >= 1; --i) {
    d.codeBit((other >> i) & 1);
    EXPECT_EQ(d.net().inputCount(), 8);
  }
  d.codeBit(other & 1);
  // The first normal byte again: contexts set at its boundary; the chain
  // joins the new b1 to its state from before the long-match bytes.
  EXPECT_EQ(d.model.matchPredictor().reportedLength(), 0);
  EXPECT_EQ(d.net().inputCount(), 64);
  EXPECT_EQ(d.net().selectedCount(), 7);
  EXPECT_EQ(d.model.orderHash(1), uint32_t(other) + 1);
  EXPECT_EQ(d.model.orderHash(2), chain1 * 257 + other + 1);
  EXPECT_EQ(d.model.orderHash(3), chain2 * 257 + other + 1);
}

TEST(OrderNModel, LevelFourKeepsTheSameOwnInputs) {
  // The level-4 models are called in normal bytes above level 3; whatever
  // they add comes after the model's own 60 inputs.
  ModelDriver d(4);
  d.codeBytes({'a', 'b', 'c'});
  EXPECT_GE(d.net().inputCount(), 64);
  EXPECT_EQ(d.net().input(0), 256);
  EXPECT_EQ(d.model.orderTable()->bucketCount(), (int64_t(1) << 25) / 64);
}

}  // namespace
}  // namespace tolvy
