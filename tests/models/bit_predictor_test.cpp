// BitPredictor over the order-n model: its outputs over a short text pinned,
// and whole-predictor round trips through the arithmetic coder (levels 1 to 4, every kernel
// variant giving the same bytes).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "primitives/coding_state.h"
#include "driver/coder.h"
#include "models/bit_predictor.h"
#include "primitives/mixing_network.h"
#include "test_support.h"

namespace tolvy {
namespace {

// The whole predictor (order-n model, mixing network, refiners) over "ababab"
// at level 2. The first byte meets fresh models and refiners; R1, R2 and R3
// each meet a context again (from the fourth, fifth and sixth byte on), and
// from the fourth byte on every probability leans towards the bit that
// follows in the pattern. The values are the predictor's outputs as archives
// are written today: a change to a model, the network or the refiner chain
// moves some of them.
TEST(BitPredictor, ProbabilitiesOverAShortRepeat) {
  const char text[] = "ababab";
  // After each bit of each byte: the probability that the next bit is 1.
  const int expected[6][8] = {
      {2097, 2105, 2117, 2101, 2090, 2074, 2054, 2097},
      {2090, 2105, 2117, 2086, 2066, 2047, 2082, 1929},
      {2403, 2145, 2023, 1988, 1968, 2117, 2019, 1725},
      {2737, 2769, 1553, 1410, 1288, 2941, 1121, 1078},
      {3317, 3356, 915, 771, 647, 1596, 3477, 524},
      {3736, 3797, 350, 284, 215, 3657, 184, 224},
  };
  CodingState codingState(2);
  BitPredictor bp(codingState);
  for (int n = 0; n < 6; ++n)
    for (int k = 0; k < 8; ++k) {
      bp.update((text[n] >> (7 - k)) & 1);
      EXPECT_EQ(bp.probability, expected[n][k]) << "byte " << n << " bit " << k;
    }
}

// --- Round trips -----------------------------------------------------------

std::vector<uint8_t> syntheticData() {
  std::vector<uint8_t> v;
  std::mt19937 rng(99);
  const std::string words[] = {"the ", "quick ", "brown ", "fox ", "jumps\n", "over ", "a ", "lazy ", "dog. "};
  for (int i = 0; i < 3000; ++i) {
    const std::string& w = words[rng() % 9];
    v.insert(v.end(), w.begin(), w.end());
  }
  v.insert(v.end(), 5000, 'a');                               // a long run
  for (int i = 0; i < 8000; ++i) v.push_back(static_cast<uint8_t>(rng()));  // noise
  std::vector<uint8_t> block(v.end() - 3000, v.end());
  v.insert(v.end(), block.begin(), block.end());              // a repeat longer than 640
  for (int i = 0; i < 4000; ++i) v.push_back(static_cast<uint8_t>(i * i >> 3));
  for (int i = 0; i < 2000; ++i) v.push_back(static_cast<uint8_t>(i & 1 ? 0 : 255));
  return v;
}

// Text, object code and an image from the corpus, limit bytes of each
// file at most; empty when the corpus is absent.
std::vector<uint8_t> corpusSample(size_t limit) {
  const std::string dir = tolvy_test::corpusDir();
  if (dir.empty()) return {};
  std::vector<uint8_t> v;
  for (const char* name : {"calgary/paper1", "calgary/obj1", "canterbury/sum", "calgary/pic", "calgary/book1"}) {
    const auto f = tolvy_test::readFile(dir + "/" + name);
    v.insert(v.end(), f.begin(), f.begin() + std::min(limit, f.size()));
  }
  return v;
}

struct Coded {
  std::vector<uint8_t> bytes;
  double seconds = 0;
  int draws = 0;  // of the stream's random generator
};

Coded encode(const std::vector<uint8_t>& data, int level) {
  CodingState state(level);  // a fresh stream: history of 2^(19 + level), generator
  FILE* f = std::tmpfile();
  Coded out;
  const auto t0 = std::chrono::steady_clock::now();
  {
    ArithmeticCoder coder(state, ArithmeticCoder::kCompress, f);
    for (uint8_t c : data) coder.encodeByte(c);
    coder.flush();
  }
  out.draws = state.random.draws();
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) out.bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return out;
}

std::vector<uint8_t> decode(const std::vector<uint8_t>& coded, size_t n, int level) {
  CodingState state(level);
  FILE* f = std::tmpfile();
  std::fwrite(coded.data(), 1, coded.size(), f);
  std::rewind(f);
  std::vector<uint8_t> out;
  out.reserve(n);
  {
    ArithmeticCoder coder(state, ArithmeticCoder::kDecompress, f);
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(coder.decodeByte()));
  }
  std::fclose(f);
  return out;
}

void roundTrip(const std::vector<uint8_t>& data, int level, const char* what) {
  const Coded c = encode(data, level);
  const auto back = decode(c.bytes, data.size(), level);
  ASSERT_EQ(back.size(), data.size());
  size_t firstDiff = 0;
  while (firstDiff < data.size() && back[firstDiff] == data[firstDiff]) ++firstDiff;
  EXPECT_EQ(firstDiff, data.size()) << what << " level " << level;
  std::printf("  %-9s level %d: %zu -> %zu bytes (%.3f bpc), %.0f KB/s compressing\n", what, level,
              data.size(), c.bytes.size(), 8.0 * c.bytes.size() / data.size(), data.size() / 1024.0 / c.seconds);
}

TEST(PredictorRoundTrip, SyntheticLevels1To4) {
  const auto data = syntheticData();
  for (int level = 1; level <= 4; ++level) roundTrip(data, level, "synthetic");
}

uint32_t fnv(const std::vector<uint8_t>& v) {
  uint32_t h = 2166136261u;
  for (uint8_t c : v) h = (h ^ c) * 16777619u;
  return h;
}

// The coded bytes of a fixed input at levels 1 to 3, pinned so that any
// change to the format (a table, a rounding, an order of updates) shows at
// once. A deliberate format change updates these values.
TEST(PredictorOutput, PinnedLevels1To3) {
  const auto data = syntheticData();
  const std::pair<size_t, uint32_t> expected[] = {{10441, 0xbc363f7fu}, {10442, 0x079fa3a0u}, {10441, 0x5f9c3a21u}};
  for (int level = 1; level <= 3; ++level) {
    const Coded c = encode(data, level);
    std::printf("  level %d: %zu bytes, fnv %08x\n", level, c.bytes.size(), fnv(c.bytes));
    EXPECT_EQ(c.bytes.size(), expected[level - 1].first) << level;
    EXPECT_EQ(fnv(c.bytes), expected[level - 1].second) << level;
  }
}

// Text with upper-case words and line feeds, a repeat longer than 640
// bytes, noise and a run, from a fixed linear congruential generator.
std::vector<uint8_t> independentModelStream() {
  const char* words[] = {"the ", "of ", "and ", "To ", "in ", "is ", "that ", "it\n", "record; ", "WORD "};
  std::vector<uint8_t> v;
  uint32_t x = 7;
  const auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return x >> 16;
  };
  const auto addWord = [&v](const char* w) { v.insert(v.end(), w, w + std::strlen(w)); };
  while (v.size() < 1500) addWord(words[next() % 10]);
  const std::vector<uint8_t> head(v.begin(), v.begin() + 900);
  v.insert(v.end(), head.begin(), head.end());
  for (int i = 0; i < 300; ++i) v.push_back(static_cast<uint8_t>(next() & 255));
  v.insert(v.end(), 300, 'a');
  while (v.size() < 3500) addWord(words[next() % 10]);
  return v;
}

// Two different streams coded twice each in one process, every coding
// started the way the driver starts a run (a new coding state, then a new
// coder and predictor): each repeat gives the same bytes, and the synthetic
// stream the bytes pinned above, as a fresh process does. The level-4 stream
// draws the random generator hundreds of thousands of times, so a generator
// (or any other state) carried over from one coding to the next would show.
TEST(PredictorOutput, SecondCodingInOneProcessIsFresh) {
  const auto first = syntheticData();
  const auto second = independentModelStream();
  std::vector<uint8_t> firstBytes, secondBytes;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Coded a = encode(first, 1);
    EXPECT_EQ(a.bytes.size(), 10441u);
    EXPECT_EQ(fnv(a.bytes), 0xbc363f7fu);
    EXPECT_GT(a.draws, 0);
    const Coded b = encode(second, 4);
    EXPECT_EQ(b.draws, 351107);
    if (round == 0) {
      firstBytes = a.bytes;
      secondBytes = b.bytes;
    } else {
      EXPECT_EQ(a.bytes, firstBytes);
      EXPECT_EQ(b.bytes, secondBytes);
    }
  }
  EXPECT_EQ(decode(secondBytes, second.size(), 4), second);
}

// The probability of every bit (a hash of the whole sequence) and the number
// of random draws, as computed by a separate model of the whole predictor
// (numeric tables, bit histories, tables, match and order-n models, the
// level-4 models, the network and the refiners) written from the rules
// outside this code base. Any difference is a format difference.
struct IndependentCase {
  int level;
  uint32_t hash;
  int draws;
};

// Runs once with every kernel variant the CPU has, or only the default one.
void matchIndependentModel(const IndependentCase& c, const std::vector<uint8_t>& data, bool everyKernel = true) {
  const char* old = std::getenv("TOLVY_KERNEL");
  const std::string saved = old ? old : "";
  for (const char* kernel : {"scalar", "sse2", "avx2"}) {
    if (!findMixerKernels(kernel) || (!everyKernel && &chooseMixerKernels() != findMixerKernels(kernel))) continue;
    SCOPED_TRACE(std::string(kernel) + " level " + std::to_string(c.level));
    setenv("TOLVY_KERNEL", kernel, 1);
    CodingState codingState(c.level);
    BitPredictor bp(codingState);
    uint32_t h = 2166136261u;
    for (uint8_t byte : data)
      for (int k = 7; k >= 0; --k) {
        bp.update((byte >> k) & 1);
        h = (h ^ static_cast<uint32_t>(bp.probability)) * 16777619u;
      }
    EXPECT_EQ(h, c.hash);
    EXPECT_EQ(codingState.random.draws(), c.draws);
    // The pins came from a separately written model of the whole
    // predictor. To renew one after a deliberate change of the format,
    // run this test with TOLVY_PRINT_PINS=1 on a build of the new
    // definition and check the values against the other model first.
    if (std::getenv("TOLVY_PRINT_PINS"))
      std::printf("pin: IndependentCase{%d, 0x%08xu, %llu} (%s)\n", c.level, h,
                  static_cast<unsigned long long>(codingState.random.draws()), kernel);
  }
  if (old)
    setenv("TOLVY_KERNEL", saved.c_str(), 1);
  else
    unsetenv("TOLVY_KERNEL");
}

TEST(PredictorOutput, MatchesAnIndependentModel) {
  const auto data = independentModelStream();
  ASSERT_EQ(data.size(), 3501u);
  for (const IndependentCase& c : {IndependentCase{1, 0xc12e3dbcu, 59712}, IndependentCase{2, 0x05a032abu, 59712},
                                   IndependentCase{3, 0x8ee40050u, 59712}, IndependentCase{4, 0xd1f19039u, 351107}})
    matchIndependentModel(c, data);
}

TEST(PredictorOutputLong, MatchesAnIndependentModelAtLevels5And6) {
  const auto data = independentModelStream();
  for (const IndependentCase& c : {IndependentCase{5, 0xf85311eeu, 351107}, IndependentCase{6, 0xa0d0ccc5u, 351107}})
    matchIndependentModel(c, data);
}

// The same on 6,000 bytes each of text, object code, C source, a bitmap
// (long runs and long matches), geophysical data and a file of one letter.
TEST(PredictorOutput, CorpusSampleMatchesAnIndependentModel) {
  const std::string dir = tolvy_test::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "corpus not found";
  std::vector<uint8_t> data;
  for (const char* name : {"calgary/paper1", "calgary/obj1", "canterbury/fields.c", "calgary/pic", "calgary/geo",
                           "artificial/aaa.txt"}) {
    const auto f = tolvy_test::readFile(dir + "/" + name);
    ASSERT_GE(f.size(), 6000u) << name;
    data.insert(data.end(), f.begin(), f.begin() + 6000);
  }
  for (const IndependentCase& c : {IndependentCase{1, 0xc2180034u, 283470}, IndependentCase{4, 0x0fee3bc2u, 2010288}})
    matchIndependentModel(c, data, false);
}

// Two whole files (object code, then text; 91,401 bytes) likewise.
TEST(PredictorOutputLong, CorpusFilesMatchAnIndependentModel) {
  const std::string dir = tolvy_test::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "corpus not found";
  std::vector<uint8_t> data = tolvy_test::readFile(dir + "/canterbury/sum");
  const auto text = tolvy_test::readFile(dir + "/calgary/paper1");
  data.insert(data.end(), text.begin(), text.end());
  ASSERT_EQ(data.size(), 91401u);
  for (const IndependentCase& c : {IndependentCase{1, 0x22890e5au, 917897}, IndependentCase{4, 0xf0ed7351u, 6931421}})
    matchIndependentModel(c, data, false);
}

TEST(PredictorRoundTrip, CorpusLevels1To4) {
  const auto data = corpusSample(tolvy_test::smallInputs() ? 6000 : 24000);
  if (data.empty()) GTEST_SKIP() << "corpus not found";
  for (int level = 1; level <= 4; ++level) roundTrip(data, level, "corpus");
}

TEST(PredictorRoundTripLong, CorpusLevels1To4) {
  const auto data = corpusSample(200000);
  if (data.empty()) GTEST_SKIP() << "corpus not found";
  for (int level = 1; level <= 4; ++level) roundTrip(data, level, "corpus");
}

TEST(PredictorRoundTrip, TinyInputs) {
  for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{}, std::vector<uint8_t>{'x'},
                                           std::vector<uint8_t>{0, 0}, std::vector<uint8_t>(3, 255)}) {
    for (int level : {1, 3}) {
      const Coded c = encode(data, level);
      EXPECT_EQ(decode(c.bytes, data.size(), level), data);
    }
  }
  // No byte at all: only the flush byte, 0x00.
  EXPECT_EQ(encode({}, 5).bytes, std::vector<uint8_t>{0});
}

TEST(PredictorRoundTrip, SameBytesWithEveryKernel) {
  std::vector<uint8_t> data = corpusSample(12000);
  const auto synthetic = syntheticData();
  data.insert(data.end(), synthetic.begin(), synthetic.end());
  const char* old = std::getenv("TOLVY_KERNEL");
  const std::string saved = old ? old : "";
  std::vector<uint8_t> reference;
  for (const char* name : {"scalar", "sse2", "avx2"}) {
    if (!findMixerKernels(name)) {
      std::printf("  kernel %s not available here\n", name);
      continue;
    }
    setenv("TOLVY_KERNEL", name, 1);
    const Coded c = encode(data, 2);
    std::printf("  kernel %-6s: %zu bytes, %.0f KB/s\n", name, c.bytes.size(), data.size() / 1024.0 / c.seconds);
    if (reference.empty())
      reference = c.bytes;
    else
      EXPECT_EQ(c.bytes, reference) << name;
  }
  if (old)
    setenv("TOLVY_KERNEL", saved.c_str(), 1);
  else
    unsetenv("TOLVY_KERNEL");
}

}  // namespace
}  // namespace tolvy
