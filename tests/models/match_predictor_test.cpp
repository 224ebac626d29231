// MatchPredictor: lookup, verification, extension, the cap and the
// reported length.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "models/match_predictor.h"
#include "primitives/coding_state.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"

namespace tolvy {
namespace {

class MatchDriver {
 public:
  explicit MatchDriver(int level = 1) : codingState(level), mp(codingState) {}
  void codeBit(int bit) {
    codingState.takeBit(bit);
    net.train(bit);
    reported = mp.mix(net);
    in0 = net.input(0);
    in1 = net.input(1);
  }
  void codeByte(int c) {
    for (int i = 7; i >= 0; --i) codeBit((c >> i) & 1);
  }
  void codeBytes(const std::vector<uint8_t>& v) {
    for (uint8_t c : v) codeByte(c);
  }
  // The hash the next byte boundary will use if the byte being coded is c.
  uint32_t nextHash(int c) const {
    return (mp.matchHash() * 7976u + static_cast<uint32_t>(c) + 1) &
           static_cast<uint32_t>(mp.table().size() - 1);
  }

  CodingState codingState;  // the driver's own stream
  MatchPredictor mp;
  MixingNetwork net{16, 1, 1, 0};
  int reported = -1, in0 = -1, in1 = -1;
};

std::vector<uint8_t> randomBytes(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& c : v) c = static_cast<uint8_t>(rng());
  return v;
}

TEST(MatchPredictor, EmptyTableGivesNothing) {
  MatchDriver d;
  d.codeBit(1);
  EXPECT_EQ(d.mp.table().size(), int64_t(1) << 18);
  EXPECT_EQ(d.reported, 0);
  EXPECT_EQ(d.in0, 0);
  EXPECT_EQ(d.in1, 0);
  d.codeBytes(randomBytes(50, 1));
  EXPECT_EQ(d.reported, 0);
}

TEST(MatchPredictor, TableSizeFollowsTheLevel) {
  MatchDriver d(3);
  d.codeBit(0);
  EXPECT_EQ(d.mp.table().size(), int64_t(1) << 20);
}

TEST(MatchPredictor, FindsAndFollowsARepetition) {
  MatchDriver d;
  const auto p = randomBytes(40, 7);
  auto q = randomBytes(10, 8);
  q.back() = 0x55;  // differs from the zero before the stream start
  d.codeBytes(p);
  d.codeBytes(q);
  // The hash depends on the last 6 bytes at level 1: the sixth byte of the
  // second copy finds the first copy, measured back to 6 equal bytes.
  for (int i = 0; i < 5; ++i) {
    d.codeByte(p[i]);
    EXPECT_EQ(d.reported, 0) << i;
  }
  for (int i = 7; i >= 1; --i) d.codeBit((p[5] >> i) & 1);
  EXPECT_EQ(d.reported, 0);
  d.codeBit(p[5] & 1);  // boundary after the sixth byte
  EXPECT_EQ(d.reported, 6);
  EXPECT_EQ(d.mp.matchPtr(), 6u);
  int s = (p[6] >> 7) & 1 ? 1 : -1;
  EXPECT_EQ(d.in0, s * log16(6) * 4);
  EXPECT_EQ(d.in1, s * 6 * 64);
  // Inside the byte the inputs follow the predicted byte's bits.
  for (int bp = 1; bp < 8; ++bp) {
    d.codeBit((p[6] >> (8 - bp)) & 1);
    s = (p[6] >> (7 - bp)) & 1 ? 1 : -1;
    EXPECT_EQ(d.in1, s * 6 * 64) << bp;
    EXPECT_EQ(d.reported, 6);
  }
  d.codeBit(p[6] & 1);
  EXPECT_EQ(d.reported, 7);
  for (int i = 7; i < 40; ++i) d.codeByte(p[i]);
  EXPECT_EQ(d.reported, 40);
  const int e = q[0];  // what followed the first copy
  EXPECT_EQ(d.in1, ((e >> 7) & 1 ? 1 : -1) * 32 * 64);  // capped at 32
  EXPECT_EQ(d.in0, ((e >> 7) & 1 ? 1 : -1) * log16(40) * 4);
}

TEST(MatchPredictor, LengthOneMatch) {
  MatchDriver d;
  d.codeBytes({'k', 'x', 'y', 'z', 'w', 'v', 'u'});  // 'k' at position 0, 'x' at 1
  // Plant position 2 (after "kx") for the hash of the coming boundary, which
  // completes the byte 'x' after 'q': one equal byte, then 'k' != 'q'.
  d.codeByte('q');
  for (int i = 7; i >= 1; --i) d.codeBit(('x' >> i) & 1);
  d.mp.table()[d.nextHash('x')] = 2;
  d.codeBit('x' & 1);
  EXPECT_EQ(d.reported, 1);
  const int s = ('y' >> 7) & 1 ? 1 : -1;
  EXPECT_EQ(d.in0, 0);  // log16[1] = 0
  EXPECT_EQ(d.in1, s * 64);
}

TEST(MatchPredictor, RejectedHits) {
  // A hit whose byte before the stored position differs from b1: no match,
  // and the slot takes the new position all the same.
  {
    MatchDriver d;
    d.codeBytes({'a', 'b', 'c', 'd'});
    for (int i = 7; i >= 1; --i) d.codeBit(('e' >> i) & 1);
    const uint32_t h = d.nextHash('e');
    d.mp.table()[h] = 2;  // byte before it is 'b'
    d.codeBit('e' & 1);
    EXPECT_EQ(d.reported, 0);
    EXPECT_EQ(d.in1, 0);
    EXPECT_EQ(d.mp.table()[h], 5u);
  }
  // A slot exactly N bytes back: its byte aliases b1 in the circular
  // history, but it is too old and gives no match. One byte newer does.
  for (int back : {1 << 20, (1 << 20) - 1}) {
    MatchDriver d;
    d.codingState.bytesCoded = (1 << 20) + 1000;
    d.codeBytes({'a', 'b', 'c', 'd'});
    for (int i = 7; i >= 1; --i) d.codeBit(('e' >> i) & 1);
    const uint32_t pos = static_cast<uint32_t>(d.codingState.bytesCoded) + 1;
    d.codingState.history.data()[(pos - back - 1) & d.codingState.history.mask()] = 'e';
    d.mp.table()[d.nextHash('e')] = pos - back;
    d.codeBit('e' & 1);
    if (back == (1 << 20)) {
      EXPECT_EQ(d.reported, 0);
    } else {
      EXPECT_GE(d.reported, 1);
    }
  }
}

TEST(MatchPredictor, CapAndReportedLength) {
  MatchDriver d;
  const auto r = randomBytes(2200, 11);
  d.codeBytes(r);
  d.codeBytes(r);
  // The second copy matched from its sixth byte (length 6 there), growing
  // one a byte past 2047: prediction uses 2047, while the report says 2048
  // at each boundary as the match goes on.
  EXPECT_EQ(d.reported, 2048);
  EXPECT_EQ(d.mp.matchLength(), 2047);
  EXPECT_EQ(log16(2047), 175);
  const int s = (r[0] >> 7) & 1 ? 1 : -1;  // the second copy follows the first
  EXPECT_EQ(d.in0, s * 700);
  EXPECT_EQ(d.in1, s * 2048);
  d.codeBit((r[0] >> 7) & 1);
  EXPECT_EQ(d.reported, 2048);
  EXPECT_EQ(d.mp.matchLength(), 2047);
}

TEST(MatchPredictor, MismatchDropsTheMatchForTheRestOfTheByte) {
  MatchDriver d;
  const auto p = randomBytes(30, 21);
  d.codeBytes(p);
  d.codeByte(p[29] ^ 0x80);
  d.codeBytes(std::vector<uint8_t>(p.begin(), p.begin() + 10));
  ASSERT_EQ(d.reported, 10);
  // Flip the third bit of p[10].
  const int c = p[10] ^ 0x20;
  for (int i = 7; i >= 1; --i) {
    d.codeBit((c >> i) & 1);
    if (i >= 6) {
      EXPECT_NE(d.in1, 0) << i;
    } else {
      EXPECT_EQ(d.in0, 0) << i;
      EXPECT_EQ(d.in1, 0) << i;
      EXPECT_EQ(d.mp.matchLength(), 0);
    }
    EXPECT_EQ(d.reported, 10);
  }
  // The next boundary makes a new lookup: p[5..9] + c never occurred.
  d.codeBit(c & 1);
  EXPECT_EQ(d.reported, 0);
}

TEST(MatchPredictor, MismatchInTheLastBitIsReportedExtended) {
  MatchDriver d;
  const auto p = randomBytes(30, 22);
  d.codeBytes(p);
  d.codeByte(p[29] ^ 0x80);
  d.codeBytes(std::vector<uint8_t>(p.begin(), p.begin() + 10));
  ASSERT_EQ(d.reported, 10);
  const int c = p[10] ^ 1;
  for (int i = 7; i >= 1; --i) {
    d.codeBit((c >> i) & 1);
    EXPECT_NE(d.in1, 0);
  }
  d.codeBit(c & 1);
  // Extended without a comparison, then dropped by the check at once.
  EXPECT_EQ(d.reported, 11);
  EXPECT_EQ(d.mp.matchLength(), 0);
  EXPECT_EQ(d.in0, 0);
  EXPECT_EQ(d.in1, 0);
  for (int i = 7; i >= 1; --i) {
    d.codeBit((p[11] >> i) & 1);
    EXPECT_EQ(d.reported, 11);
    EXPECT_EQ(d.in1, 0);
  }
  d.codeBit(p[11] & 1);
  EXPECT_EQ(d.reported, 0);  // new lookup: p[6..9], c, p[11] never occurred
}

}  // namespace
}  // namespace tolvy
