// Word hashes, letter hash and line position of the word model.
#include "models/word_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "primitives/coding_state.h"

namespace tolvy {
namespace {

struct Snapshot {
  uint32_t contexts[WordState::kContexts];
  uint32_t wordHash, w1, w2, w3, w4, letterHash;
};

// Completes each byte the way the bit predictor does and runs the byte
// boundary step; returns the state after each byte.
std::vector<Snapshot> feed(CodingState& codingState, WordState& state, const std::string& bytes) {
  std::vector<Snapshot> out;
  for (unsigned char b : bytes) {
    codingState.takeByte(b);
    Snapshot s;
    state.nextContexts(s.contexts);
    s.wordHash = state.wordHash();
    s.w1 = state.previousWordHash(1);
    s.w2 = state.previousWordHash(2);
    s.w3 = state.previousWordHash(3);
    s.w4 = state.previousWordHash(4);
    s.letterHash = state.letterHash();
    out.push_back(s);
  }
  return out;
}

TEST(WordModel, HashesFoldCaseButTheByteContextDoesNot) {
  CodingState codingState(4);
  WordState upper(codingState);
  std::vector<Snapshot> u = feed(codingState, upper, "The QUICK brown Fox\xC3\xA9 ");
  CodingState codingState2(4);
  WordState lower(codingState2);
  std::vector<Snapshot> l = feed(codingState2, lower, "the quick brown fox\xC3\xA9 ");
  ASSERT_EQ(u.size(), l.size());
  for (size_t i = 0; i < u.size(); ++i) {
    EXPECT_EQ(u[i].wordHash, l[i].wordHash) << i;
    EXPECT_EQ(u[i].w1, l[i].w1) << i;
    EXPECT_EQ(u[i].letterHash, l[i].letterHash) << i;
  }
  // Context 1 is wordHash * 271 + the byte as coded.
  EXPECT_NE(u[0].contexts[0], l[0].contexts[0]);
  EXPECT_EQ(u[0].contexts[0], ('t' * 271u) + 'T');
  EXPECT_EQ(l[0].contexts[0], ('t' * 271u) + 't');
  // Bytes of 128 and above are letters: "fox" plus two such bytes.
  const uint32_t fox = (('f' * 8416u + 'o') * 8416u + 'x');
  EXPECT_EQ(l[20].wordHash, (fox * 8416u + 0xC3) * 8416u + 0xA9);
  // The space after it ends the word.
  EXPECT_EQ(l[21].wordHash, 0u);
  EXPECT_EQ(l[21].w1, l[20].wordHash * 11);
}

TEST(WordModel, RunOfNonLettersShiftsTheWordHistoryOnce) {
  CodingState codingState(4);
  WordState state(codingState);
  std::vector<Snapshot> s = feed(codingState, state, "ab, 12 .cd!?");
  const uint32_t ab = 'a' * 8416u + 'b';
  const uint32_t cd = 'c' * 8416u + 'd';
  // After "ab": wordHash = ab; the comma shifts; ", 12 ." shifts no more.
  EXPECT_EQ(s[1].wordHash, ab);
  for (int i = 2; i <= 7; ++i) {
    EXPECT_EQ(s[i].wordHash, 0u) << i;
    EXPECT_EQ(s[i].w1, ab * 11) << i;
    EXPECT_EQ(s[i].w2, 0u) << i;
  }
  EXPECT_EQ(s[9].wordHash, cd);
  for (int i = 10; i <= 11; ++i) {
    EXPECT_EQ(s[i].w1, cd * 11) << i;
    EXPECT_EQ(s[i].w2, ab * 11 * 13) << i;
    EXPECT_EQ(s[i].w3, 0u) << i;
  }
  // letterHash never resets: a b c d.
  EXPECT_EQ(s[11].letterHash, ((('a' * 15952u + 'b') * 15952u + 'c') * 15952u + 'd'));
  // The word contexts of the last byte ('?'): h = b1 since wordHash is 0.
  const uint32_t* c = s[11].contexts;
  const uint32_t h = '?';
  EXPECT_EQ(c[0], h);
  EXPECT_EQ(c[1], 0u);
  EXPECT_EQ(c[2], cd * 11 + h);
  EXPECT_EQ(c[3], cd * 11 * 31);
  EXPECT_EQ(c[4], ab * 11 * 13 * 29 + cd * 11 + h);
  EXPECT_EQ(c[5], s[11].letterHash & 0xFFFFFF);
  EXPECT_EQ(c[6], s[11].letterHash & 0xFFFFF);
  EXPECT_EQ(c[7], ab * 11 * 13 + h);
  // Byte contexts of "cd!?": b1 '?', b2 '!', b3 'd', b4 'c', b5 '.', b6 ' '.
  EXPECT_EQ(c[10], ('c' << 8) | static_cast<uint32_t>('d'));
  EXPECT_EQ(c[11], ('.' << 16) | ('d' << 8) | static_cast<uint32_t>('?'));
  EXPECT_EQ(c[12], (' ' << 16) | ('c' << 8) | static_cast<uint32_t>('!'));
}

// All 19 contexts once four earlier words fill the history.
TEST(WordModel, AllContextsWithAFullWordHistory) {
  CodingState codingState(4);
  WordState state(codingState);
  const std::string text = "One TWO three Four five Si";
  std::vector<Snapshot> s = feed(codingState, state, text);
  const auto word = [](const char* w) {
    uint32_t h = 0;
    for (; *w; ++w) h = h * 8416 + static_cast<uint32_t>(*w);
    return h;
  };
  uint32_t letters = 0;
  for (char ch : std::string("onetwothreefourfivesi")) letters = letters * 15952 + static_cast<uint32_t>(ch);
  const uint32_t wh = word("si");
  const uint32_t w1 = word("five") * 11;
  const uint32_t w2 = word("four") * 11 * 13;
  const uint32_t w3 = word("three") * 11 * 13 * 17;
  const uint32_t w4 = word("two") * 11 * 13 * 17 * 19;  // "one" has left the history
  const Snapshot& last = s.back();
  EXPECT_EQ(last.wordHash, wh);
  EXPECT_EQ(last.w1, w1);
  EXPECT_EQ(last.w2, w2);
  EXPECT_EQ(last.w3, w3);
  EXPECT_EQ(last.w4, w4);
  EXPECT_EQ(last.letterHash, letters);
  const uint32_t b1 = 'i', b2 = 'S', b3 = ' ', b4 = 'e', b5 = 'v', b6 = 'i';
  const uint32_t h = wh * 271 + b1;
  // No line feed yet: column = pos + 2, above = b1.
  const uint32_t column = static_cast<uint32_t>(text.size()) + 2, above = b1;
  const uint32_t expected[19] = {h,
                                 wh,
                                 w1 + h,
                                 w1 * 31 + wh,
                                 w2 * 29 + w1 + h,
                                 letters & 0xFFFFFF,
                                 letters & 0xFFFFF,
                                 w2 + h,
                                 w3 + h,
                                 w4 + h,
                                 (b4 << 8) | b3,
                                 (b5 << 16) | (b3 << 8) | b1,
                                 (b6 << 16) | (b4 << 8) | b2,
                                 w3 + w1 + h,
                                 w3 + w2 + h,
                                 (column << 16) | (b1 << 8) | above,
                                 (b1 << 8) | above,
                                 (column << 8) | b1,
                                 column};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(last.contexts[i], expected[i]) << "context " << i + 1;
}

TEST(WordModel, WordHashKeepsOnlyTheLastSevenLetters) {
  CodingState codingState(4);
  WordState a(codingState);
  std::vector<Snapshot> x = feed(codingState, a, "xyzabcdefg");
  CodingState codingState2(4);
  WordState b(codingState2);
  std::vector<Snapshot> y = feed(codingState2, b, "qqqabcdefg");
  EXPECT_EQ(x.back().wordHash, y.back().wordHash);
  EXPECT_NE(x.back().letterHash, y.back().letterHash);
  // letterHash & 0xFFFFFF: the last six letters.
  EXPECT_EQ(x.back().contexts[5], y.back().contexts[5]);
}

TEST(WordModel, ColumnAndAboveAtLineStarts) {
  CodingState codingState(4);
  WordState state(codingState);
  feed(codingState, state, "abc");
  // Before any line feed: column = pos + 2, above = b1.
  EXPECT_EQ(state.column(), 5u);
  EXPECT_EQ(state.above(), static_cast<uint32_t>('c'));
  feed(codingState, state, "\nd");
  EXPECT_EQ(state.lastNewline(), 3);
  EXPECT_EQ(state.prevNewline(), -2);
  EXPECT_EQ(state.column(), 2u);
  EXPECT_EQ(state.above(), static_cast<uint32_t>('a'));  // buf[-2 + 2]
  feed(codingState, state, "ef\ng");
  EXPECT_EQ(state.lastNewline(), 7);
  EXPECT_EQ(state.prevNewline(), 3);
  EXPECT_EQ(state.column(), 2u);
  EXPECT_EQ(state.above(), static_cast<uint32_t>('e'));  // above the byte after 'g'
  uint32_t c[WordState::kContexts];
  std::vector<Snapshot> last = feed(codingState, state, "h");
  std::copy(last[0].contexts, last[0].contexts + WordState::kContexts, c);
  EXPECT_EQ(state.column(), 3u);
  EXPECT_EQ(c[15], (3u << 16) | ('h' << 8) | static_cast<uint32_t>('f'));
  EXPECT_EQ(c[16], ('h' << 8) | static_cast<uint32_t>('f'));
  EXPECT_EQ(c[17], (3u << 8) | static_cast<uint32_t>('h'));
  EXPECT_EQ(c[18], 3u);

  // Right after a line feed: column 1, above the first byte of the line
  // before ("gh").
  feed(codingState, state, "\n");
  EXPECT_EQ(state.column(), 1u);
  EXPECT_EQ(state.above(), static_cast<uint32_t>('g'));
  feed(codingState, state, "\n");  // an empty line: above is that line's own line feed
  EXPECT_EQ(state.column(), 1u);
  EXPECT_EQ(state.above(), static_cast<uint32_t>('\n'));

  // A line feed as the very first byte.
  CodingState codingState2(4);
  WordState first(codingState2);
  feed(codingState2, first, "\n");
  EXPECT_EQ(first.prevNewline(), -2);
  EXPECT_EQ(first.lastNewline(), 0);
  EXPECT_EQ(first.column(), 1u);
}

TEST(WordModel, LongLinesKeepColumnAt255) {
  CodingState codingState(4);
  WordState state(codingState);
  std::string line1(300, 'a');
  for (int i = 0; i < 300; ++i) line1[i] = static_cast<char>(' ' + i % 90);
  feed(codingState, state, line1 + "\n" + line1 + "\n");
  const int prev = state.prevNewline();  // 300
  EXPECT_EQ(prev, 300);
  std::string line3(280, 'z');
  feed(codingState, state, line3);
  EXPECT_EQ(state.column(), 255u);
  // The byte 255 positions after the line feed before last.
  EXPECT_EQ(state.above(), static_cast<uint32_t>(codingState.history.at(prev + 255)));
  EXPECT_EQ(state.above(), static_cast<uint32_t>(line1[254]));
}

// Stream positions are counted modulo 2^32 (the coded stream of a run may
// pass 2^31 bytes): a line that spans position 2^31 still has column 255
// once it is longer than 255 bytes (a 64-bit difference of the 32-bit
// positions would be negative across the wrap and miss the cap).
TEST(WordModel, ColumnStaysAt255AcrossPosition2To31) {
  CodingState codingState(4);
  WordState state(codingState);
  codingState.bytesCoded = 0x7FFFFFFF - 400;
  feed(codingState, state, "\n");
  feed(codingState, state, std::string(600, 'x'));
  EXPECT_LT(codingState.bytesCoded, 0);  // the position has passed 2^31
  EXPECT_EQ(state.column(), 255u);
}

}  // namespace
}  // namespace tolvy
