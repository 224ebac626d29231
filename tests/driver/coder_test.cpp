// The arithmetic coder, driven with chosen probabilities.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "driver/coder.h"

namespace tolvy {
namespace {

// Hands the coder a scripted probability for every bit.
struct ScriptedPredictor {
  explicit ScriptedPredictor(CodingState&) {}
  int probability = 2048;
  const std::vector<int>* script = nullptr;
  size_t next = 0;
  int lastBit = -1;  // the bit the coder handed on last
  // The coder calls this after each bit, so the probability set beforehand belongs to bit 0 and
  // script[i] to bit i + 1. Once the script runs out, the last probability stays.
  void update(int bit) {
    lastBit = bit;
    if (script && next < script->size()) probability = (*script)[next++];
  }
};
using TestCoder = BasicArithmeticCoder<ScriptedPredictor>;

struct Coded {
  std::vector<uint8_t> bytes;
};

// Codes bits[i] with probability probs[i]; returns the archive bytes.
std::vector<uint8_t> encodeBits(const std::vector<int>& bits, const std::vector<int>& probs) {
  CodingState state(5);
  FILE* f = std::tmpfile();
  // probs must hold at least one value, even with no bits to code: the first goes straight into
  // the predictor, the rest become its script.
  std::vector<int> rest(probs.begin() + 1, probs.end());
  {
    TestCoder coder(state, TestCoder::kCompress, f);
    coder.predictor.probability = probs[0];
    coder.predictor.script = &rest;
    for (int b : bits) coder.codeBit(b);
    // The bytes sent so far do not settle the last bits; the flush has to come before the file is
    // read back.
    coder.flush();
  }
  std::vector<uint8_t> out;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return out;
}

// The archive holds no bit count, so decoding stops after probs.size() bits. A round trip
// therefore needs as many bits as probabilities.
std::vector<int> decodeBits(const std::vector<uint8_t>& bytes, const std::vector<int>& probs) {
  CodingState state(5);
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  std::vector<int> rest(probs.begin() + 1, probs.end());
  std::vector<int> bits;
  TestCoder coder(state, TestCoder::kDecompress, f);
  coder.predictor.probability = probs[0];
  coder.predictor.script = &rest;
  // When decoding, the argument plays no part; the return value is the bit.
  for (size_t i = 0; i < probs.size(); ++i) bits.push_back(coder.codeBit(0));
  std::fclose(f);
  return bits;
}

class CoderTest : public ::testing::Test {
 protected:
  CodingState state{5};
};

TEST_F(CoderTest, FirstBitSplitsTheRangeInHalf) {
  // A null archive will do here: after either bit the top bytes differ (00 and 7F, or 80 and FF),
  // so no byte goes out. A 1 keeps the part up to mid, a 0 the part from mid + 1.
  TestCoder coder(state, TestCoder::kCompress, nullptr);
  // mid = (0xFFFFFFFF >> 12) * 2048 + ((0xFFF * 2048) >> 12) = 0x7FFFFFFF
  coder.codeBit(1);
  EXPECT_EQ(coder.rangeLow, 0u);
  EXPECT_EQ(coder.rangeHigh, 0x7FFFFFFFu);
  EXPECT_EQ(coder.predictor.lastBit, 1);
  TestCoder other(state, TestCoder::kCompress, nullptr);
  other.codeBit(0);
  EXPECT_EQ(other.rangeLow, 0x80000000u);
  EXPECT_EQ(other.rangeHigh, 0xFFFFFFFFu);
}

TEST_F(CoderTest, ProbabilityBelowHalfIsRaisedByOne) {
  // 2047 and 2048 code identically; 0 becomes 1 and still leaves a share.
  TestCoder a(state, TestCoder::kCompress, nullptr), b(state, TestCoder::kCompress, nullptr);
  a.predictor.probability = 2047;
  b.predictor.probability = 2048;
  a.codeBit(1);
  b.codeBit(1);
  EXPECT_EQ(a.rangeHigh, b.rangeHigh);
  TestCoder zero(state, TestCoder::kCompress, nullptr);
  zero.predictor.probability = 0;
  zero.rangeLow = 0x12000000;
  zero.rangeHigh = 0x13000000;  // range 2^24: mid = low + 4096 * 1 + 0
  FILE* f = std::tmpfile();
  zero.archive = f;
  zero.codeBit(1);
  // high = 0x12001000: the top bytes agree twice (0x12, then 0x00), so two
  // bytes go out before they differ again.
  EXPECT_EQ(zero.rangeLow, 0x00000000u);
  // Each byte shifted out brings 00 into low and FF into high: 0x12001000 becomes 0x001000FF, then
  // 0x1000FFFF.
  EXPECT_EQ(zero.rangeHigh, 0x1000FFFFu);
  EXPECT_EQ(std::ftell(f), 2);
  std::fclose(f);
}

TEST_F(CoderTest, TinyRangesStillCodeBothBits) {
  for (int p : {0, 1, 2047, 2048, 4095}) {
    for (int bit : {0, 1}) {
      FILE* f = std::tmpfile();
      TestCoder coder(state, TestCoder::kCompress, f);
      coder.predictor.probability = p;
      // With a range of 1, mid equals low for each p here, since (1 * p) >> 12 is 0. Either bit
      // then makes low and high equal, all four bytes go out, and the range reopens to 0 and
      // 0xFFFFFFFF.
      coder.rangeLow = 0x00FFFFFF;
      coder.rangeHigh = 0x01000000;  // range 1, top bytes differ
      coder.codeBit(bit);
      EXPECT_LT(coder.rangeLow, coder.rangeHigh) << "p=" << p << " bit=" << bit;
      EXPECT_NE(coder.rangeLow >> 24, coder.rangeHigh >> 24);
      std::fclose(f);
    }
  }
}

TEST_F(CoderTest, RoundTripsChosenProbabilitySequences) {
  std::mt19937 rng(7);
  std::vector<std::vector<int>> probSets;
  probSets.push_back(std::vector<int>(4000, 2048));
  probSets.push_back(std::vector<int>(4000, 0));
  probSets.push_back(std::vector<int>(4000, 4095));
  std::vector<int> mixed;
  for (int i = 0; i < 20000; ++i) {
    static const int kChoices[] = {0, 1, 2047, 2048, 4095, 4094, 100, 3000};
    mixed.push_back(kChoices[rng() % 8]);
  }
  probSets.push_back(mixed);
  for (const auto& probs : probSets) {
    for (int mode = 0; mode < 3; ++mode) {
      std::vector<int> bits;
      for (size_t i = 0; i < probs.size(); ++i) {
        // mode 0 random, 1 against the prediction, 2 with it
        int b = static_cast<int>(rng() & 1);
        // A probability is that of a 1, so below 2048 a 1 is the unlikelier bit. At probability 0,
        // raised to 1 in 4096, each such bit costs about 12 bits of output.
        if (mode == 1) b = probs[i] < 2048;
        if (mode == 2) b = probs[i] >= 2048;
        bits.push_back(b);
      }
      EXPECT_EQ(decodeBits(encodeBits(bits, probs), probs), bits);
    }
  }
}

TEST_F(CoderTest, EmptyStreamIsTheFlushByteAndReadsPastEndAre255) {
  EXPECT_EQ(encodeBits({}, {2048}), std::vector<uint8_t>{0x00});
  // A decoder reading an exhausted archive sees 255s.
  FILE* f = std::tmpfile();
  // The constructor fills codeValue with four bytes. All four are read past the end here, giving
  // FF FF FF FF.
  TestCoder coder(state, TestCoder::kDecompress, f);
  EXPECT_EQ(coder.codeValue, 0xFFFFFFFFu);
  std::fclose(f);
}

TEST_F(CoderTest, StoreModeMovesBytesAsTheyAre) {
  CodingState store(0);
  FILE* f = std::tmpfile();
  {
    TestCoder coder(store, TestCoder::kCompress, f);
    coder.encodeByte(0x41);
    coder.encodeByte(0x1FF);  // only the low byte
    coder.encodeByte(-1);
    coder.flush();  // writes nothing
  }
  EXPECT_EQ(std::ftell(f), 3);
  std::rewind(f);
  TestCoder coder(store, TestCoder::kDecompress, f);
  EXPECT_EQ(coder.decodeByte(), 0x41);
  EXPECT_EQ(coder.decodeByte(), 0xFF);
  // This FF is the stored low byte of -1, while the -1 after it means the end of the file: store
  // mode tells the two apart, unlike the arithmetic decoder with its 255s.
  EXPECT_EQ(coder.decodeByte(), 0xFF);
  EXPECT_EQ(coder.decodeByte(), -1);
  std::fclose(f);
}

}  // namespace
}  // namespace tolvy
