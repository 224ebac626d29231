// RunTable: claiming, move to front, replacement, counts and inputs.
#include <gtest/gtest.h>

#include "primitives/coding_state.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"
#include "primitives/run_table.h"

namespace tolvy {
namespace {

uint16_t checksumOf(uint32_t h) { return static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF)); }

// Codes byte c into the coding state without any model.
void codeByte(CodingState& codingState, int c) {
  for (int i = 7; i >= 0; --i) codingState.takeBit((c >> i) & 1);
}

TEST(RunTable, FreshTableAndFirstUpdate) {
  CodingState codingState(1);
  RunTable t(codingState, 64);
  EXPECT_EQ(t.current(), &t.record(0));
  EXPECT_EQ(t.record(0).checksum, 0);
  EXPECT_EQ(t.record(0).count, 0);
  codeByte(codingState, 'q');
  t.update(0x10001);
  EXPECT_EQ(t.record(0).count, 1);
  EXPECT_EQ(t.record(0).byte, 'q');
}

TEST(RunTable, CountsSaturateAndRestart) {
  CodingState codingState(1);
  struct Case {
    int count, byte, next, after;
  };
  const Case cases[] = {{255, 'x', 'x', 255}, {254, 'x', 'x', 255}, {255, 'x', 'y', 1}, {0, 'x', 'x', 1},
                        {3, 'x', 'x', 4}};
  for (const Case& c : cases) {
    RunTable t(codingState, 64);
    t.current()->count = static_cast<uint8_t>(c.count);
    t.current()->byte = static_cast<uint8_t>(c.byte);
    RunRecord* r = t.current();
    codeByte(codingState, c.next);
    t.update(12345);
    EXPECT_EQ(r->count, c.after) << c.count;
    EXPECT_EQ(r->byte, c.next) << c.count;
  }
}

// A full group (n = 8: one group) with checksums 1..8 and the given counts.
void fillGroup(RunTable& t, const int (&counts)[8]) {
  for (int j = 0; j < 8; ++j) t.record(j) = RunRecord{static_cast<uint16_t>(j + 1), static_cast<uint8_t>(counts[j]), static_cast<uint8_t>(j)};
}

TEST(RunTable, ReplacementInAFullGroup) {
  struct Case {
    int count6, count7;
    int dropped;
  };
  for (const Case& c : {Case{5, 3, 7}, Case{5, 6, 6}, Case{4, 4, 7}}) {
    CodingState codingState(1);
    RunTable t(codingState, 8);
    const int counts[8] = {9, 9, 9, 9, 9, 9, c.count6, c.count7};
    fillGroup(t, counts);
    const uint32_t h = 0x00640000;  // checksum 100
    RunRecord* r = t.findRecord(h);
    EXPECT_EQ(r, &t.record(0));
    EXPECT_EQ(r->checksum, 100);
    EXPECT_EQ(r->count, 0);
    EXPECT_EQ(r->byte, 0);
    // The others keep their order, without the dropped one.
    int j = 1;
    for (int old = 0; old < 8; ++old) {
      if (old == c.dropped) continue;
      EXPECT_EQ(t.record(j).checksum, old + 1) << c.count6 << "/" << c.count7;
      ++j;
    }
  }
}

TEST(RunTable, HitMovesToFront) {
  CodingState codingState(1);
  RunTable t(codingState, 8);
  const int counts[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  fillGroup(t, counts);
  RunRecord* r = t.findRecord(5);  // checksum 5 is record 4
  EXPECT_EQ(r, &t.record(0));
  EXPECT_EQ(r->checksum, 5);
  EXPECT_EQ(r->count, 5);
  const int order[8] = {5, 1, 2, 3, 4, 6, 7, 8};
  for (int j = 0; j < 8; ++j) EXPECT_EQ(t.record(j).checksum, order[j]);
  EXPECT_EQ(t.findRecord(5), &t.record(0));  // at the front: nothing moves
  EXPECT_EQ(t.record(1).checksum, 1);
}

TEST(RunTable, EmptyRecordIsClaimed) {
  CodingState codingState(1);
  RunTable t(codingState, 16);
  // Record 0 of group 0 holds checksum 0 from construction; a new hash in
  // group 0 claims it while its count is still 0.
  const uint32_t h = 0x00020000;  // group 0, checksum 2
  EXPECT_EQ(t.findRecord(h), &t.record(0));
  EXPECT_EQ(t.record(0).checksum, 2);
  // Two hashes with the same group and checksum share one record.
  const uint32_t a = 0x00010001, b = 0x00090009;  // checksum 0, group 8
  EXPECT_EQ(checksumOf(a), checksumOf(b));
  EXPECT_EQ((a << 3) & 15, (b << 3) & 15);
  RunRecord* ra = t.findRecord(a);
  ra->count = 3;
  EXPECT_EQ(t.findRecord(b), ra);
}

TEST(RunTable, AnEmptyRecordIsClaimedBeforeALaterMatch) {
  CodingState codingState(1);
  RunTable t(codingState, 8);
  // Record 0 is empty; record 3 holds the checksum sought. The search
  // stops at the empty record, which takes the checksum.
  t.record(1) = RunRecord{2, 4, 'a'};
  t.record(2) = RunRecord{3, 4, 'b'};
  t.record(3) = RunRecord{100, 7, 'c'};
  RunRecord* r = t.findRecord(0x00640000);  // checksum 100
  EXPECT_EQ(r, &t.record(0));
  EXPECT_EQ(r->checksum, 100);
  EXPECT_EQ(r->count, 0);
  EXPECT_EQ(t.record(3).checksum, 100);
  EXPECT_EQ(t.record(3).count, 7);
}

TEST(RunTable, Inputs) {
  for (int count : {1, 2, 255}) {
    CodingState codingState(1);
    RunTable t(codingState, 64);
    MixingNetwork net(16, 1, 1, 0);
    t.current()->count = static_cast<uint8_t>(count);
    t.current()->byte = 0xC3;  // 1100 0011
    const int magnitude = log16(count + 1) * 8;
    net.train(codingState.lastBit);
    EXPECT_EQ(t.mix(net), 1);
    EXPECT_EQ(net.input(0), magnitude);
    if (count == 1) {
      EXPECT_EQ(magnitude, 128);
    }
    if (count == 255) {
      EXPECT_EQ(magnitude, 1024);
    }
    // Follow 0xC3 for three bits, then disagree.
    const int bits[] = {1, 1, 0, 1, 0, 0, 1};
    const int expect[] = {magnitude, -magnitude, -magnitude, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i) {
      codingState.takeBit(bits[i]);
      net.train(codingState.lastBit);
      t.mix(net);
      EXPECT_EQ(net.input(0), expect[i]) << count << " bit " << i;
    }
  }
  CodingState codingState(1);
  RunTable t(codingState, 64);
  MixingNetwork net(16, 1, 1, 0);
  net.train(codingState.lastBit);
  EXPECT_EQ(t.mix(net), 0);
  EXPECT_EQ(net.input(0), 0);  // count 0: log16[1] = 0
}

}  // namespace
}  // namespace tolvy
