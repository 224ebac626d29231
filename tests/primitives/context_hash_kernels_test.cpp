// The context hash table's vector steps equal their scalar definitions:
// the six inputs of a context for every state and every probability a map
// entry can give, and the checksum hits for every set of matching slots.
#include "primitives/context_hash_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "primitives/bit_history.h"
#include "primitives/numeric_tables.h"
#include "primitives/x86/context_hash_kernels_sse2.h"

namespace tolvy {
namespace {

// The scalar form against the definition of the five history inputs
// (addHistoryInputs) on a few states of each kind.
TEST(ContextHashKernels, ScalarInputsFollowTheHistoryInputRule) {
  for (int state : {0, 1, 2, 3, 6, 12, 149, 252}) {
    for (int pr : {0, 1, 700, 2048, 4095}) {
      SCOPED_TRACE(testing::Message() << "state " << state << " pr " << pr);
      const int q = pr >> 4, st = logit(pr) >> 2;
      const int z0 = bitHistoryTable[state].zeroCount == 0, z1 = bitHistoryTable[state].oneCount == 0;
      int16_t out[6];
      formHistoryInputsScalar(out, -77, state, st, q);
      EXPECT_EQ(out[0], -77);
      EXPECT_EQ(out[1], st);
      EXPECT_EQ(out[2], 2 * q - 255);
      EXPECT_EQ(out[3], (z0 - z1) * st);
      EXPECT_EQ(out[4], (z0 ? q : 0) - (z1 ? 255 - q : 0));
      EXPECT_EQ(out[5], (z1 ? q : 0) - (z0 ? 255 - q : 0));
    }
  }
}

#if defined(__SSE2__)
// All 256 states, every 12-bit probability (st and q as the table forms
// them), run inputs of both signs and the extremes: equal lanes, and the
// two entries after the six untouched.
TEST(ContextHashKernels, VectorInputsEqualScalarOnAllStates) {
  const int runInputs[] = {0, 1, -1, 2040, -2040, 32767, -32768};
  for (int state = 0; state < 256; ++state) {
    for (int pr = 0; pr < 4096; ++pr) {
      const int q = pr >> 4, st = logit(pr) >> 2;
      const int run = runInputs[(state + pr) % 7];
      int16_t a[8], b[8];
      for (int i = 0; i < 8; ++i) a[i] = b[i] = 0x5A5A;
      formHistoryInputsScalar(a, run, state, st, q);
      formHistoryInputsSse2(b, run, state, st, q);
      ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "state " << state << " pr " << pr;
      ASSERT_EQ(b[6], 0x5A5A);
      ASSERT_EQ(b[7], 0x5A5A);
    }
  }
}

// Every subset of the seven slots holding the checksum, the other slots and
// lane 7 (recency and slot 0's first byte) random, lane 7 sometimes equal
// to the checksum: it must never count.
TEST(ContextHashKernels, VectorChecksumHitsEqualScalar) {
  std::mt19937 rng(5);
  for (int subset = 0; subset < 128; ++subset) {
    for (int round = 0; round < 50; ++round) {
      const uint16_t checksum = static_cast<uint16_t>(rng());
      alignas(16) uint16_t lanes[8];
      for (int i = 0; i < 7; ++i)
        lanes[i] = (subset >> i) & 1 ? checksum : static_cast<uint16_t>(checksum ^ (1 + rng() % 65535));
      lanes[7] = round % 2 ? checksum : static_cast<uint16_t>(rng());
      const unsigned scalar = checksumHitsScalar(lanes, checksum);
      ASSERT_EQ(checksumHitsSse2(lanes, checksum), scalar) << subset;
      for (int i = 0; i < 7; ++i) ASSERT_EQ((scalar >> (2 * i)) & 3, (subset >> i) & 1 ? 3u : 0u);
    }
  }
}
#endif

}  // namespace
}  // namespace tolvy
