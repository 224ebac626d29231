// The estimate --adaptive chooses by: sane rates at the extremes (noise near
// 8 bits a byte, a constant near 0, so no overflow in the mixer on long
// predictable runs), the prefix limit, and the decision on a stream that
// only grows (escapes) or shrinks (words replaced).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "driver/coded_size_estimate.h"
#include "driver/file_handle.h"

namespace {

using tolvy::CodedSizeEstimate;
using tolvy::estimateCodedSize;

tolvy::FileHandle fileWith(const std::vector<uint8_t>& bytes) {
  tolvy::FileHandle f(std::tmpfile());
  EXPECT_TRUE(f);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::rewind(f.get());
  return f;
}

double bitsPerByte(const CodedSizeEstimate& e) { return e.bytes ? e.cost / 256.0 / e.bytes : 0; }

TEST(CodedSizeEstimate, RatesOfNoiseAndOfAConstant) {
  std::mt19937 rng(5);
  std::vector<uint8_t> noise(1 << 20), zeros(3 << 20, 0);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  tolvy::FileHandle n = fileWith(noise), z = fileWith(zeros);
  const CodedSizeEstimate en = estimateCodedSize(n.get(), 1 << 20);
  EXPECT_EQ(en.bytes, 1 << 20);
  EXPECT_GT(bitsPerByte(en), 7.9);
  EXPECT_LT(bitsPerByte(en), 8.3);
  const CodedSizeEstimate ez = estimateCodedSize(z.get(), 3 << 20);
  EXPECT_EQ(ez.bytes, 3 << 20);
  EXPECT_LT(bitsPerByte(ez), 0.05);
  EXPECT_GE(ez.cost, 0);
}

TEST(CodedSizeEstimate, ReadsAtMostTheLimitAndStopsAtTheEnd) {
  tolvy::FileHandle f = fileWith(std::vector<uint8_t>(1000, 'a'));
  EXPECT_EQ(estimateCodedSize(f.get(), 300).bytes, 300);
  EXPECT_EQ(std::ftell(f.get()), 300);
  EXPECT_EQ(estimateCodedSize(f.get(), 5000).bytes, 700);
  const CodedSizeEstimate none = estimateCodedSize(f.get(), 10);
  EXPECT_EQ(none.bytes, 0);
  EXPECT_EQ(none.cost, 0);
}

TEST(CodedSizeEstimate, TransformPaysOnlyWhenItsStreamCodesClearlySmaller) {
  std::mt19937 rng(9);
  std::string words;
  static const char* const kWords[] = {"river ", "people ", "story ", "water ", "night ", "house "};
  while (words.size() < 200000) words += kWords[rng() % 6];
  std::vector<uint8_t> raw(words.begin(), words.end());
  // Each word as one byte: what word codes do to a text.
  std::vector<uint8_t> coded;
  for (size_t i = 0; i < raw.size();) {
    coded.push_back(static_cast<uint8_t>(128 + raw[i]));
    while (i < raw.size() && raw[i++] != ' ') {
    }
  }
  // Every byte escaped: what the transform does to bytes it must escape.
  std::vector<uint8_t> escaped;
  for (size_t i = 0; i < raw.size(); ++i) {
    escaped.push_back(6);
    escaped.push_back(static_cast<uint8_t>(rng()));
  }
  std::vector<uint8_t> noise(raw.size());
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  tolvy::FileHandle r = fileWith(raw), c = fileWith(coded), n = fileWith(noise), e = fileWith(escaped);
  EXPECT_TRUE(tolvy::textTransformPays(r.get(), int64_t(raw.size()), c.get(), int64_t(coded.size())));
  EXPECT_FALSE(tolvy::textTransformPays(n.get(), int64_t(noise.size()), e.get(), int64_t(escaped.size())));
  // The same bytes both ways: no gain, so no transform.
  EXPECT_FALSE(tolvy::textTransformPays(r.get(), int64_t(raw.size()), r.get(), int64_t(raw.size())));
  // Both files are left at their start.
  EXPECT_EQ(std::ftell(r.get()), 0);
  EXPECT_EQ(std::ftell(c.get()), 0);
  // An empty file and its (non-empty) stream: nothing to gain.
  tolvy::FileHandle empty = fileWith({});
  EXPECT_FALSE(tolvy::textTransformPays(empty.get(), 0, c.get(), int64_t(coded.size())));
}

}  // namespace
