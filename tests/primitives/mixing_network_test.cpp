// Mixing network: kernel rules, every vector kernel against the scalar
// definition, and the network's train / select / predict cycle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "primitives/coding_state.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"
#include "primitives/x86/final_layer_sse2.h"

namespace tolvy {
namespace {

// The order matters: variants the lookup does not find are skipped, and the environment test below
// expects the last entry to be the one picked by default.
std::vector<const MixerKernels*> availableKernels() {
  std::vector<const MixerKernels*> v;
  for (const char* name : {"scalar", "sse2", "avx2"})
    if (const MixerKernels* k = findMixerKernels(name)) v.push_back(k);
  return v;
}

// Aligned buffers as the network has them.
struct Vectors {
  // The 16 spare elements leave room for kernels that round the count up to a multiple of 8. Both
  // arrays start zeroed, so a test sets just the elements it needs.
  explicit Vectors(int n) : x(n + 16), w(n + 16) {}
  AlignedArray16 x, w;
};

TEST(MixerKernels, DotProductShiftsEveryPair) {
  for (const MixerKernels* k : availableKernels()) {
    SCOPED_TRACE(k->name);
    Vectors v(32);
    v.x[0] = 1;
    v.x[1] = 1;
    v.w[0] = 128;
    v.w[1] = 128;
    EXPECT_EQ(k->dotProduct(v.x.data(), v.w.data(), 2), 1);  // (128 + 128) >> 8
    // The two products of 128 now sit in different pairs. Each pair shifts to 0 on its own, where
    // summing first would give 256 >> 8 = 1.
    v.x[1] = 0;
    v.x[2] = 1;
    v.w[2] = 128;
    v.w[3] = 128;
    EXPECT_EQ(k->dotProduct(v.x.data(), v.w.data(), 4), 0);  // 0 + 0
    // The count is rounded up to a multiple of 8: element 7 counts for 3.
    v.x[7] = 512;
    v.w[7] = 256;
    // Only the pair of elements 6 and 7 is large enough to survive the shift: 512 * 256 >> 8 =
    // 512.
    EXPECT_EQ(k->dotProduct(v.x.data(), v.w.data(), 3), 512);
    // Element 8 does not.
    v.x[8] = 512;
    v.w[8] = 256;
    EXPECT_EQ(k->dotProduct(v.x.data(), v.w.data(), 8), 512);
    // Count 9 rounds up to 16, which brings in element 8 and adds a second 512.
    EXPECT_EQ(k->dotProduct(v.x.data(), v.w.data(), 9), 1024);
    // A negative pair sum shifts arithmetically: -1 >> 8 = -1.
    Vectors u(8);
    u.x[0] = -1;
    u.w[0] = 1;
    EXPECT_EQ(k->dotProduct(u.x.data(), u.w.data(), 8), -1);
    // The one overflowing pair: 2 * (-32768)^2 wraps to -2^31.
    u.x[0] = u.x[1] = u.w[0] = u.w[1] = -32768;
    // The wrapped pair sum is shifted after wrapping: -2^31 >> 8 = -2^23.
    EXPECT_EQ(k->dotProduct(u.x.data(), u.w.data(), 8), -(1 << 23));
  }
}

// Each row can be traced by hand. Input 100 with err 14336: 200 * 14336 >> 16 = 43, then (43 + 1)
// >> 1 = 22. Input -100 floors to -44, and (-44 + 1) >> 1 = -22. Input 32767 doubles to a
// saturated 32767, hence 7168. The rows starting at weights 32767 and -32768 pin the saturation of
// the sum.
TEST(MixerKernels, TrainWeightsExamples) {
  struct Case {
    int input, err, weight, after;
  };
  const Case cases[] = {
      {100, 14336, 0, 22},         {-100, 14336, 0, -22},      {1, 14336, 0, 0},
      {3, 14336, 0, 1},            {2047, 28672, 0, 896},      {-2047, -28665, 0, 895},
      {2047, 28672, 32767, 32767}, {2047, -28665, -32768, -32768}, {32767, 28672, 0, 7168},
      {-32768, 28672, 0, -7168},  {-32768, -32768, 0, 8192},   {0, -28665, 5, 5}};
  for (const MixerKernels* k : availableKernels()) {
    SCOPED_TRACE(k->name);
    for (const Case& c : cases) {
      Vectors v(8);
      v.x[0] = static_cast<int16_t>(c.input);
      v.w[0] = static_cast<int16_t>(c.weight);
      // Count 1 still trains eight elements. The seven zero inputs give a step of (0 + 1) >> 1 =
      // 0, so their weights stay put.
      k->trainWeights(v.x.data(), v.w.data(), 1, c.err);
      EXPECT_EQ(v.w[0], c.after) << c.input << " " << c.err;
    }
  }
}

// Random data with a good share of the extremes.
int16_t draw(std::mt19937& rng) {
  // The low three bits choose the kind: one value in eight is -32768, one is 32767, one is an
  // arbitrary 16-bit number, and the remaining five lie in -2047..2047.
  const uint32_t r = rng();
  switch (r & 7) {
    case 0: return -32768;
    case 1: return 32767;
    case 2: return static_cast<int16_t>((r >> 8) & 0xFFFF);
    default: return static_cast<int16_t>(static_cast<int>((r >> 8) % 4095) - 2047);
  }
}

TEST(MixerKernels, EveryVariantEqualsScalar) {
  const MixerKernels* scalar = findMixerKernels("scalar");
  ASSERT_NE(scalar, nullptr);
  const auto kernels = availableKernels();
  std::printf("kernels available:");
  for (const MixerKernels* k : kernels) std::printf(" %s", k->name);
  std::printf("\n");
  // A fixed seed makes every run draw the same data, so a failing round can be reproduced.
  std::mt19937 rng(20240611);
  const int errs[] = {-28665, 28672, -32768, 32767, 0, 1, -1};
  for (int round = 0; round < 3000; ++round) {
    // Counts run from 1 to 520, and 520 is already a multiple of 8, so at least the last 8 of the
    // 528 compared elements must stay untouched. A kernel that writes too far shows up there.
    const int count = 1 + static_cast<int>(rng() % 520);
    Vectors ref(528), other(528);
    for (int i = 0; i < 528; ++i) {
      ref.x[i] = other.x[i] = draw(rng);
      ref.w[i] = draw(rng);
    }
    // The first 350 rounds use each listed error 50 times. Later ones draw from -28665..28672,
    // that is from -4095 * 7 to 4096 * 7, the range that (target - output) * 7 spans.
    const int err = round < 7 * 50 ? errs[round % 7] : static_cast<int>(rng() % 57338) - 28665;
    const int32_t dot = scalar->dotProduct(ref.x.data(), ref.w.data(), count);
    for (const MixerKernels* k : kernels) {
      for (int i = 0; i < 528; ++i) other.w[i] = ref.w[i];
      ASSERT_EQ(k->dotProduct(other.x.data(), other.w.data(), count), dot) << k->name << " " << count;
      k->trainWeights(other.x.data(), other.w.data(), count, err);
      // The reference weights are never trained in place. Each variant and the scalar kernel start
      // from a fresh copy, so one variant's result cannot leak into the next comparison.
      Vectors expect(528);
      for (int i = 0; i < 528; ++i) expect.w[i] = ref.w[i];
      scalar->trainWeights(ref.x.data(), expect.w.data(), count, err);
      for (int i = 0; i < 528; ++i)
        ASSERT_EQ(other.w[i], expect.w[i]) << k->name << " count " << count << " err " << err << " i " << i;
    }
  }
}

// The per-element rules written out in 64-bit arithmetic with explicit
// wrap-around and saturation, independent of the kernels' own code: every
// variant (the scalar one included) must give exactly these results.
int32_t ruleDotProduct(const int16_t* x, const int16_t* w, int count) {
  // Rounds up to whole groups of eight: 3 becomes 8, 9 becomes 16. The caller's arrays must be
  // readable that far.
  const int n = (count + 7) / 8 * 8;
  int64_t total = 0;
  for (int i = 0; i < n; i += 2) {
    int64_t pair = int64_t(x[i]) * w[i] + int64_t(x[i + 1]) * w[i + 1];
    pair = static_cast<int32_t>(static_cast<uint32_t>(pair));  // 32-bit pair sum
    total += pair >= 0 ? pair / 256 : -((-pair + 255) / 256);   // arithmetic >> 8
  }
  // The total wraps to 32 bits as well. 512 elements at -32768 give 256 pairs of -2^23, exactly
  // -2^31, which still fits; longer inputs can go past it.
  return static_cast<int32_t>(static_cast<uint32_t>(total));
}
int64_t sat16(int64_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
// Division truncates towards zero, so negative values are biased first to get the floor: for v =
// -1 and s = 16, -((1 + 65535) / 65536) = -1.
int64_t floorShift(int64_t v, int s) {
  const int64_t d = int64_t(1) << s;
  return v >= 0 ? v / d : -((-v + d - 1) / d);
}
void ruleTrainWeights(const int16_t* x, int16_t* w, int count, int err) {
  const int n = (count + 7) / 8 * 8;
  for (int i = 0; i < n; ++i) {
    // Doubling saturates before the multiplication: 32767 becomes 32767, not 65534, while -32768
    // stays -32768.
    const int64_t a = sat16(2 * int64_t(x[i]));
    int64_t h = floorShift(a * err, 16);
    // Adding 1 before halving rounds the step to nearest instead of flooring it. With a 16-bit
    // err, h stays within -16384..16384, so this saturation does not change the value.
    h = floorShift(sat16(h + 1), 1);
    w[i] = static_cast<int16_t>(sat16(w[i] + h));
  }
}

#if defined(__SSE2__)
// The network's inline last layer (one set of eight inputs) against the
// scalar definitions at count 8, extremes included.
TEST(MixerKernels, EightInputLayerEqualsScalar) {
  std::mt19937 rng(88);
  const int errs[] = {-28665, 28672, -32768, 32767, 0, 1, -1};
  for (int round = 0; round < 20000; ++round) {
    // The aligned load below requires x on a 16-byte boundary.
    alignas(16) int16_t x[8], w[8], expect[8];
    for (int i = 0; i < 8; ++i) {
      x[i] = draw(rng);
      w[i] = expect[i] = draw(rng);
    }
    const int err = round < 700 ? errs[round % 7] : static_cast<int>(rng() % 57338) - 28665;
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(x));
    // The dot product has to be compared before training, which changes w in place; expect keeps
    // the same starting weights for the scalar side.
    ASSERT_EQ(dotEightSse2(v, w), dotProductScalar(x, w, 8)) << round;
    trainEightSse2(v, w, err);
    trainWeightsScalar(x, expect, 8, err);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(w[i], expect[i]) << "round " << round << " lane " << i;
  }
}
#endif

TEST(MixerKernels, EveryVariantFollowsTheElementRules) {
  std::mt19937 rng(7);
  const int errs[] = {-28665, 28672, -32768, 32767, 0, 1, -1, 14336};
  for (int round = 0; round < 400; ++round) {
    const int count = 1 + static_cast<int>(rng() % 512);
    Vectors ref(528);
    for (int i = 0; i < 528; ++i) {
      ref.x[i] = draw(rng);
      ref.w[i] = draw(rng);
    }
    // Some rounds with every input and weight at one extreme.
    if (round % 50 < 4) {
      // Four consecutive rounds cover all four sign combinations. With both at -32768, every pair
      // hits the 32-bit wrap.
      const int16_t xs = round % 2 ? 32767 : -32768, ws = round % 4 < 2 ? 32767 : -32768;
      for (int i = 0; i < 528; ++i) {
        ref.x[i] = xs;
        ref.w[i] = ws;
      }
    }
    const int err = round < 80 ? errs[round % 8] : static_cast<int>(rng() % 57338) - 28665;
    const int32_t dot = ruleDotProduct(ref.x.data(), ref.w.data(), count);
    Vectors expect(528);
    for (int i = 0; i < 528; ++i) expect.w[i] = ref.w[i];
    ruleTrainWeights(ref.x.data(), expect.w.data(), count, err);
    for (const MixerKernels* k : availableKernels()) {
      Vectors got(528);
      for (int i = 0; i < 528; ++i) got.w[i] = ref.w[i];
      ASSERT_EQ(k->dotProduct(ref.x.data(), ref.w.data(), count), dot) << k->name << " round " << round;
      k->trainWeights(ref.x.data(), got.w.data(), count, err);
      for (int i = 0; i < 528; ++i)
        ASSERT_EQ(got.w[i], expect.w[i]) << k->name << " round " << round << " i " << i;
    }
  }
}

// The several-set kernels against the one-set scalar definitions applied
// set by set: 0 to 17 sets (more than one group of eight), any count, sets
// anywhere in the array, one of them selected twice in some rounds (the
// second training then starts from the first's result).
TEST(MixerKernels, SeveralSetsEqualOneSetAtATime) {
  std::mt19937 rng(99);
  // The stride is a multiple of 8, so each set begins on a 16-byte boundary and a rounded-up count
  // of at most 520 stays inside its own set.
  const int stride = 528, setCount = 40;
  Vectors x(stride);
  AlignedArray16 start(int64_t(stride) * setCount), got(int64_t(stride) * setCount),
      expect(int64_t(stride) * setCount);
  for (int round = 0; round < 300; ++round) {
    const int count = 1 + static_cast<int>(rng() % 520);
    const int sets = static_cast<int>(rng() % 18);
    for (int i = 0; i < stride; ++i) x.x[i] = draw(rng);
    for (int64_t i = 0; i < start.size(); ++i) start[i] = draw(rng);
    // One extra element keeps the vectors non-empty when sets is 0.
    std::vector<int32_t> selected(sets + 1), errs(sets + 1);
    for (int k = 0; k < sets; ++k) {
      selected[k] = static_cast<int32_t>(rng() % setCount);
      errs[k] = static_cast<int>(rng() % 57338) - 28665;
    }
    if (sets > 1 && round % 3 == 0) selected[sets - 1] = selected[0];
    std::vector<int32_t> dots(sets + 1);
    for (int k = 0; k < sets; ++k)
      dots[k] = dotProductScalar(x.x.data(), &start[int64_t(selected[k]) * stride], count);
    // Expected weights come from training the sets in selection order, which matters when a set is
    // selected twice. The dot products above all use the untrained weights.
    for (int64_t i = 0; i < start.size(); ++i) expect[i] = start[i];
    for (int k = 0; k < sets; ++k)
      trainWeightsScalar(x.x.data(), &expect[int64_t(selected[k]) * stride], count, errs[k]);
    for (const MixerKernels* k : availableKernels()) {
      // The extra last element holds a marker that must survive, showing that dotProducts writes
      // no more than sets results.
      std::vector<int32_t> out(sets + 1, 12345);
      k->dotProducts(x.x.data(), start.data(), stride, selected.data(), sets, count, out.data());
      for (int j = 0; j < sets; ++j) ASSERT_EQ(out[j], dots[j]) << k->name << " set " << j << " count " << count;
      EXPECT_EQ(out[sets], 12345) << k->name;
      for (int64_t i = 0; i < start.size(); ++i) got[i] = start[i];
      k->trainSets(x.x.data(), got.data(), stride, selected.data(), errs.data(), sets, count);
      // The whole array is compared, so sets that were not selected must come through unchanged
      // too.
      for (int64_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expect[i]) << k->name << " sets " << sets << " i " << i;
    }
  }
}

TEST(MixerKernels, EnvironmentForcesAVariant) {
  const char* old = std::getenv("TOLVY_KERNEL");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  for (const MixerKernels* k : availableKernels()) {
    setenv("TOLVY_KERNEL", k->name, 1);
    // The variable has to be read on every call: a choice cached from the first pass would fail
    // for the next name.
    EXPECT_EQ(&chooseMixerKernels(), k);
    MixingNetwork net(8, 1, 1, 0);
    EXPECT_EQ(&net.kernels(), k);
  }
  setenv("TOLVY_KERNEL", "no-such-kernel", 1);
  EXPECT_EQ(&chooseMixerKernels(), availableKernels().back());
  // Restores the caller's setting, including the unset state, for tests that run later in the same
  // process.
  if (old)
    setenv("TOLVY_KERNEL", saved.c_str(), 1);
  else
    unsetenv("TOLVY_KERNEL");
}

TEST(MixingNetwork, Shape) {
  // Capacity 7 rounds up to 8, and the padding weight gets the initial value as well. With a
  // single selection there is no second layer; the seven selections of b need one, whose 7 inputs
  // round up to 8.
  MixingNetwork a(7, 3, 1, 5);
  EXPECT_EQ(a.inputCapacity(), 8);
  EXPECT_EQ(a.nextLayer(), nullptr);
  EXPECT_EQ(a.weightSet(2)[7], 5);
  MixingNetwork b(512, 7440, 7, 128);
  EXPECT_EQ(b.inputCapacity(), 512);
  ASSERT_NE(b.nextLayer(), nullptr);
  EXPECT_EQ(b.nextLayer()->inputCapacity(), 8);
  EXPECT_EQ(b.nextLayer()->weightSetCount(), 1);
  EXPECT_EQ(b.nextLayer()->nextLayer(), nullptr);
  EXPECT_EQ(b.nextLayer()->weightSet(0)[0], 32767);
  EXPECT_EQ(b.weightSet(7439)[511], 128);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(b.output(k), 2048);
  // 16-byte alignment of every set.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.weightSet(1)) % 16, 0u);
}

TEST(MixingNetwork, ZeroInputsPredict2047AndFirstTrainsChangeNothing) {
  MixingNetwork net(64, 16, 3, 128);
  net.train(1);  // nothing selected yet
  EXPECT_EQ(net.weightSet(0)[0], 128);
  for (int i = 0; i < 10; ++i) net.add(0);
  // Each select takes an index within its own group and the group's size. The groups lie one after
  // another, so the sets are 0 + 1 = 1, 4 + 2 = 6 and 8 + 3 = 11.
  net.select(1, 4);
  net.select(2, 4);
  net.select(3, 8);
  EXPECT_EQ(net.selected(0), 1);
  EXPECT_EQ(net.selected(1), 6);
  EXPECT_EQ(net.selected(2), 11);
  // Zero inputs give logistic(0) = 2047 in each selected set. logit(2047) is 0, so the second
  // layer also sees zeros and predicts 2047.
  EXPECT_EQ(net.predict(), 2047);
  EXPECT_EQ(net.inputCount(), 16);  // padded
  for (int k = 0; k < 3; ++k) EXPECT_EQ(net.output(k), 2047);
  // The second layer was trained once, with no selections: unchanged.
  EXPECT_EQ(net.nextLayer()->weightSet(0)[0], 32767);
  EXPECT_EQ(net.nextLayer()->inputCount(), 8);
}

TEST(MixingNetwork, OneBitByHand) {
  MixingNetwork net(8, 4, 2, 8192);  // 8192 passes an input through
  net.train(0);
  net.add(256);
  net.add(-100);
  net.select(0, 2);
  net.select(1, 2);  // set 3
  // One pair: (256 * 8192 - 100 * 8192) >> 8 = 4992, then >> 5 = 156.
  const int p = net.predict();
  EXPECT_EQ(net.output(0), logistic(156));
  EXPECT_EQ(net.output(1), logistic(156));
  // The second layer works on logits of the first layer's outputs. Two weights of 32767 add up to
  // almost 65536, and its two shifts by 8 divide by 65536, so the result is close to s.
  const int s = logit(logistic(156));
  // Second layer: two inputs s with weights 32767 in one pair.
  const int expected = logistic(((s * 32767 + s * 32767) >> 8) >> 8);
  EXPECT_EQ(p, expected);
  EXPECT_EQ(net.nextLayer()->output(0), expected);

  // Training with bit 1: err = (4096 - output) * 7 for each selected set.
  net.train(1);
  const int err = (4096 - logistic(156)) * 7;
  // Repeats the training rule for a weight that starts at 8192; err is the same for both selected
  // sets because their outputs are equal.
  auto step = [&](int x) {
    int a = std::max(-32768, std::min(32767, 2 * x));
    int h = (a * err) >> 16;
    h = std::max(-32768, std::min(32767, h + 1)) >> 1;
    return std::max(-32768, std::min(32767, 8192 + h));
  };
  EXPECT_EQ(net.weightSet(0)[0], step(256));
  EXPECT_EQ(net.weightSet(0)[1], step(-100));
  EXPECT_EQ(net.weightSet(3)[0], step(256));
  // Sets 1 and 2 were not selected, so they keep their initial weights.
  EXPECT_EQ(net.weightSet(1)[0], 8192);
  EXPECT_EQ(net.weightSet(2)[0], 8192);
  // Training also clears the inputs and selections, leaving the network ready for the next bit's
  // add and select calls.
  EXPECT_EQ(net.inputCount(), 0);
  EXPECT_EQ(net.selectedCount(), 0);
  // The second layer learns at the next predict.
  net.add(0);
  net.select(0, 2);
  net.select(0, 2);
  net.predict();
  // The deferred training uses the bit given to train(1) with the second layer's previous output
  // and previous inputs s, so it must happen before predict replaces them.
  const int err2 = (4096 - expected) * 7;
  int a = std::max(-32768, std::min(32767, 2 * s));
  int h = std::max(-32768, std::min(32767, ((a * err2) >> 16) + 1)) >> 1;
  EXPECT_EQ(net.nextLayer()->weightSet(0)[0], std::min(32767, 32767 + h));
}

}  // namespace
}  // namespace tolvy
