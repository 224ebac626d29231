// Follower arrays and contexts of the indirect model.
#include "models/indirect_model.h"

#include <gtest/gtest.h>

#include <string>

#include "primitives/coding_state.h"

namespace tolvy {
namespace {

void feed(CodingState& codingState, IndirectState& state, const std::string& bytes, uint32_t* contexts) {
  for (unsigned char b : bytes) {
    codingState.takeByte(b);
    state.nextContexts(contexts);
  }
}

TEST(IndirectModel, FollowersAndContexts) {
  CodingState codingState(4);
  IndirectState state(codingState);
  uint32_t c[IndirectState::kContexts];
  feed(codingState, state, "abacadab", c);
  // Followers of 'a': b, c, d, b (newest lowest); of "ba": c; of "da": b.
  EXPECT_EQ(state.byteFollowers('a'), ('b' << 24) | ('c' << 16) | ('d' << 8) | static_cast<uint32_t>('b'));
  EXPECT_EQ(state.byteFollowers('b'), static_cast<uint32_t>('a'));
  EXPECT_EQ(state.pairFollowers('a', 'b'), 'a');
  EXPECT_EQ(state.pairFollowers('b', 'a'), 'c');
  EXPECT_EQ(state.pairFollowers('c', 'a'), 'd');
  EXPECT_EQ(state.pairFollowers('d', 'a'), 'b');
  // Coming byte after "...ab": d = followers of 'b' then 'b'; e = followers
  // of "ab", then 'a', 'b'.
  const uint32_t d = ('a' << 8) | static_cast<uint32_t>('b');
  const uint32_t e = ('a' << 16) | ('a' << 8) | static_cast<uint32_t>('b');
  EXPECT_EQ(c[0], d & 0xFFFF);
  EXPECT_EQ(c[1], d & 0xFFFFFF);
  EXPECT_EQ(c[2], d);
  EXPECT_EQ(c[3], e & 0xFFFFFF);
  EXPECT_EQ(c[4], e);

  // 'a' followed four times: d keeps the three newest followers only.
  feed(codingState, state, "a", c);
  EXPECT_EQ(c[2], ('c' << 24) | ('d' << 16) | ('b' << 8) | static_cast<uint32_t>('a'));
  // "ba" was followed by c once: e = c, b, a.
  EXPECT_EQ(c[4], ('c' << 16) | ('b' << 8) | static_cast<uint32_t>('a'));
  // 'b' was just followed by 'a' again, and "ab" too.
  EXPECT_EQ(state.byteFollowers('b'), 0x6161u);
  EXPECT_EQ(state.pairFollowers('a', 'b'), 0x6161);
}

TEST(IndirectModel, UnfollowedByteAndRuns) {
  CodingState codingState(4);
  IndirectState state(codingState);
  uint32_t c[IndirectState::kContexts];
  feed(codingState, state, "q", c);
  // Never followed: contexts 1 to 3 are all b1; the pair (0, 'q') too.
  for (int i = 0; i < IndirectState::kContexts; ++i) EXPECT_EQ(c[i], static_cast<uint32_t>('q')) << i;

  // A run of x: the follower recorded first is x itself, so after a few
  // bytes all five contexts are made of x alone.
  feed(codingState, state, "xx", c);
  EXPECT_EQ(c[0], 0x7878u);  // b2 == b1: newest follower of x is x
  feed(codingState, state, "xxx", c);
  EXPECT_EQ(state.byteFollowers('x'), 0x78787878u);
  EXPECT_EQ(state.pairFollowers('x', 'x'), 0x7878);
  EXPECT_EQ(c[0], 0x7878u);
  EXPECT_EQ(c[1], 0x787878u);
  EXPECT_EQ(c[2], 0x78787878u);
  EXPECT_EQ(c[3], 0x787878u);
  EXPECT_EQ(c[4], 0x78787878u);
}

}  // namespace
}  // namespace tolvy
