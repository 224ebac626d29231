// Record detection: votes, adoption and the six contexts.
#include "models/record_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primitives/coding_state.h"
#include "primitives/numeric_tables.h"

namespace tolvy {
namespace {

// Completes one byte the way the bit predictor does and runs the byte
// boundary step of the model.
void pushByte(CodingState& codingState, RecordState& state, int byte, uint32_t* contexts) {
  codingState.takeByte(byte);
  state.nextContexts(contexts);
}

// A stream of filler bytes 4..255 in a cycle of 252, so that below 1000
// bytes no filler occurs five times, with the given byte placed at the given
// indices.
struct Marker {
  int byte;
  std::vector<int> at;
};
std::vector<int> buildStream(int length, const std::vector<Marker>& markers) {
  std::vector<int> s(length);
  for (int i = 0; i < length; ++i) s[i] = 4 + i % 252;
  for (const Marker& m : markers)
    for (int i : m.at) s[i] = m.byte;
  return s;
}
std::vector<int> spaced(int first, int spacing, int count) {
  std::vector<int> v;
  for (int k = 0; k < count; ++k) v.push_back(first + k * spacing);
  return v;
}

TEST(RecordModel, Log16WideJoinsThreeRanges) {
  struct Case {
    uint32_t x;
    int expected;
  } cases[] = {
      {0, 0},
      {2, 16},
      {65535, 255},
      {65536, log16(256) + 128},
      {(1u << 24) - 1, log16(65535) + 128},
      {1u << 24, log16(256) + 256},
      {0xFFFFFFFFu, 511},
  };
  for (const Case& c : cases) EXPECT_EQ(log16Wide(c.x), c.expected) << c.x;
}

// Feeds the stream and returns, after each byte, the vote total (the sum of
// both counts) so that the byte at which votes are cast shows.
std::vector<int> voteTotals(CodingState& codingState, RecordState& state, const std::vector<int>& stream) {
  std::vector<int> totals;
  uint32_t ctx[RecordState::kContexts];
  for (int b : stream) {
    pushByte(codingState, state, b, ctx);
    totals.push_back(state.candidateCount1() + state.candidateCount2());
  }
  return totals;
}

TEST(RecordModel, VotesNeedFiveEqualSpacingsAndShortOnesSevenRepeats) {
  struct Case {
    const char* name;
    int first, spacing, count;
    int firstVoteAt;  // stream index of the first vote, -1 for none
  } cases[] = {
      // Occurrences at indices 0, 20, ..: the fifth (index 80) votes.
      {"spacing 20", 0, 20, 8, 80},
      // Spacing 10 also needs the byte 50 and 60 back: the seventh votes.
      {"spacing 10", 0, 10, 9, 60},
      // Spacing 16 is long enough not to need them.
      {"spacing 16", 0, 16, 8, 64},
      // Spacing 15 is not.
      {"spacing 15", 0, 15, 9, 90},
      // The zero start positions count like real ones: a byte whose first
      // occurrence is at position 20 (index 19) votes at its fourth.
      {"zero start", 19, 20, 5, 79},
      // A run of equal bytes never votes.
      {"spacing 1", 100, 1, 40, -1},
  };
  for (const Case& c : cases) {
    CodingState codingState(4);
    RecordState state(codingState);
    std::vector<int> stream =
        buildStream(c.first + c.spacing * (c.count - 1) + 3, {{1, spaced(c.first, c.spacing, c.count)}});
    std::vector<int> totals = voteTotals(codingState, state, stream);
    int firstVote = -1;
    for (size_t i = 0; i < totals.size(); ++i)
      if (totals[i] > 0) {
        firstVote = static_cast<int>(i);
        break;
      }
    EXPECT_EQ(firstVote, c.firstVoteAt) << c.name;
    if (c.firstVoteAt >= 0) {
      EXPECT_EQ(state.candidateLength1(), c.spacing) << c.name;
      // Every further occurrence at the same spacing votes once more.
      int expectedVotes = 0;
      for (int k = 0; k < c.count; ++k)
        if (c.first + k * c.spacing >= c.firstVoteAt) ++expectedVotes;
      EXPECT_EQ(state.candidateCount1(), expectedVotes) << c.name;
    }
    EXPECT_EQ(state.recordLength(), 2) << c.name;
  }
}

TEST(RecordModel, NewLengthReplacesWeakerCandidateAndTheFirstOnATie) {
  CodingState codingState(4);
  RecordState state(codingState);
  EXPECT_EQ(state.candidateLength1(), 3);
  EXPECT_EQ(state.candidateLength2(), 4);
  // Byte 1 votes once for 20, byte 2 once for 30, byte 3 once for 40.
  std::vector<int> stream = buildStream(700, {{1, spaced(0, 20, 5)},
                                              {2, spaced(100, 30, 5)},
                                              {3, spaced(300, 40, 5)}});
  uint32_t ctx[RecordState::kContexts];
  for (int i = 0; i < 700; ++i) {
    pushByte(codingState, state, stream[i], ctx);
    if (i == 80) {  // tie 0:0, the first candidate goes
      EXPECT_EQ(state.candidateLength1(), 20);
      EXPECT_EQ(state.candidateCount1(), 1);
      EXPECT_EQ(state.candidateLength2(), 4);
      EXPECT_EQ(state.candidateCount2(), 0);
    }
    if (i == 220) {  // 1 > 0: the second candidate goes
      EXPECT_EQ(state.candidateLength1(), 20);
      EXPECT_EQ(state.candidateLength2(), 30);
      EXPECT_EQ(state.candidateCount2(), 1);
    }
    if (i == 460) {  // tie 1:1: the first candidate goes
      EXPECT_EQ(state.candidateLength1(), 40);
      EXPECT_EQ(state.candidateCount1(), 1);
      EXPECT_EQ(state.candidateLength2(), 30);
      EXPECT_EQ(state.candidateCount2(), 1);
    }
  }
  EXPECT_EQ(state.recordLength(), 2);
}

TEST(RecordModel, SixteenthVoteAdoptsAndContextsFollowTheNewLength) {
  CodingState codingState(4);
  RecordState state(codingState);
  // Byte 1 every 24 bytes from index 0: votes at occurrences 5, 6, ...; the
  // 16th vote is occurrence 20, index 456.
  std::vector<int> stream = buildStream(700, {{1, spaced(0, 24, 26)}});
  uint32_t ctx[RecordState::kContexts];
  for (int i = 0; i < 700; ++i) {
    pushByte(codingState, state, stream[i], ctx);
    if (i == 432) {
      EXPECT_EQ(state.candidateCount1(), 15);
      EXPECT_EQ(state.recordLength(), 2);
    }
    if (i == 456) {
      EXPECT_EQ(state.recordLength(), 24);
      EXPECT_EQ(state.candidateCount1(), 0);
      EXPECT_EQ(state.candidateCount2(), 0);
      // pos = 457, col = 457 mod 24 = 1, above = the byte at 457 - 24.
      const uint32_t above = stream[457 - 24];
      EXPECT_EQ(ctx[2], (1u << 8) | above);
      EXPECT_EQ(ctx[3], (((1u << 8) | above) << 10) | 24);
      EXPECT_EQ(ctx[4], (((1u << 8) | 1u) << 10) | 24);
      EXPECT_EQ(ctx[5], (24u << 12) | 1);
    }
  }
  // The candidate equal to the length in force keeps counting (votes at
  // occurrences 21..26) without effect.
  EXPECT_EQ(state.recordLength(), 24);
  EXPECT_EQ(state.candidateLength1(), 24);
  EXPECT_EQ(state.candidateCount1(), 6);
}

TEST(RecordModel, AdoptionByEitherCandidate) {
  struct Case {
    const char* name;
    int length;
    std::vector<Marker> markers;
    int recordLength, count1, count2;
  } cases[] = {
      // One vote makes 20 the first candidate; 30 becomes the second and
      // its 16th vote (occurrence 20 of byte 2) adopts it.
      {"second candidate", 700, {{1, spaced(0, 20, 5)}, {2, spaced(100, 30, 20)}}, 30, 0, 0},
      // After adoption at its 16th vote, 24 keeps collecting votes (20
      // more) past 15 without clearing the counts.
      {"candidate equal to the length", 940, {{1, spaced(0, 24, 40)}}, 24, 20, 0},
  };
  for (const Case& c : cases) {
    CodingState codingState(4);
    RecordState state(codingState);
    uint32_t ctx[RecordState::kContexts];
    for (int b : buildStream(c.length, c.markers)) pushByte(codingState, state, b, ctx);
    EXPECT_EQ(state.recordLength(), c.recordLength) << c.name;
    EXPECT_EQ(state.candidateCount1(), c.count1) << c.name;
    EXPECT_EQ(state.candidateCount2(), c.count2) << c.name;
  }
}

TEST(RecordModel, ContextsMeasureDistancesToThePreviousOccurrence) {
  CodingState codingState(4);
  RecordState state(codingState);
  uint32_t ctx[RecordState::kContexts];
  for (char b : std::string("abca")) pushByte(codingState, state, b, ctx);
  pushByte(codingState, state, 'b', ctx);
  // pos 5, c = 'b' last seen at pos 2: r = 3; the pair "ab" last ended at
  // pos 2 as well (log16(3) = 25); record length 2: col 1, above = b2.
  EXPECT_EQ(ctx[0], ('b' << 8) | 3u);
  EXPECT_EQ(ctx[1], (25u >> 2) | ('b' << 17) | ('a' << 9));
  EXPECT_EQ(ctx[2], ('b' << 8) | static_cast<uint32_t>('a'));
  EXPECT_EQ(ctx[3], (((1u << 8) | 'a') << 10) | 2);
  EXPECT_EQ(ctx[4], (((1u << 8) | 'b') << 10) | 2);
  EXPECT_EQ(ctx[5], (2u << 12) | 1);

  // A value never seen: r = pos, capped at 255 in the first context; the
  // pair never seen: distance pos.
  CodingState codingState2(4);
  RecordState fresh(codingState2);
  for (int i = 0; i < 299; ++i) pushByte(codingState2, fresh, 'z', ctx);
  pushByte(codingState2, fresh, 'q', ctx);
  EXPECT_EQ(ctx[0], ('q' << 8) | 255u);
  EXPECT_EQ(ctx[1] & 0x7F, static_cast<uint32_t>(log16(300) >> 2));
}

}  // namespace
}  // namespace tolvy
