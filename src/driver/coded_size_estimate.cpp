#include "driver/coded_size_estimate.h"

#include <algorithm>
#include <vector>

#include "primitives/numeric_tables.h"

namespace tolvy {

namespace {

// 12-bit probabilities from the logistic domain (1/256 units, -2047..2047)
// as the models' own logistic gives them, never 0: the estimate takes the
// log of each.
int squash(int d) { return std::max(1, logistic(d)); }

// -log2(p / 4096) in 1/256 bit units, by integer means: the integer part
// from the highest set bit, eight fraction bits by repeated squaring.
int costOf(int p) {
  int whole = 0;
  uint64_t x = static_cast<uint64_t>(p) << 16;  // Q16
  while (x >= (uint64_t(2) << 16)) {
    x >>= 1;
    ++whole;
  }
  int fraction = 0;
  for (int bit = 0; bit < 8; ++bit) {
    x = (x * x) >> 16;
    fraction <<= 1;
    if (x >= (uint64_t(2) << 16)) {
      x >>= 1;
      fraction |= 1;
    }
  }
  return (12 << 8) - ((whole << 8) | fraction);
}

// The squashed probabilities (squash(d - 2048)) and the costs, by table:
// the estimate reads them for every bit. The stretched values are the
// models' own logit.
struct Tables {
  short squashed[4096];
  int cost[4096];
  Tables() {
    for (int d = 0; d < 4096; ++d) squashed[d] = static_cast<short>(squash(d - 2048));
    cost[0] = costOf(1);
    for (int p = 1; p < 4096; ++p) cost[p] = costOf(p);
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// The order-2 model's table: 2^16 slots of 16 probabilities, one slot per
// context and nibble (the high nibble under the two bytes before it, the
// low one under them and the high nibble), so that a byte touches two
// cache lines of it.
constexpr int kOrder2SlotBits = 16;
// Weights stay within +-4 (Q16), so a dot product of two stretched
// probabilities (+-2047) and the bias (256) stays within 31 bits.
constexpr int kWeightLimit = 4 << 16;

}  // namespace

CodedSizeEstimate estimateCodedSize(FILE* file, int64_t limit) {
  const Tables& t = tables();
  if (limit <= 0) return CodedSizeEstimate();
  std::vector<uint8_t> bytes(static_cast<size_t>(limit));
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));

  // Bit probabilities (12-bit, of a 1): order 1 under the byte before and
  // the partial byte (1..255), order 2 hashed by nibble.
  std::vector<uint16_t> order1(1 << 16, 2048), order2(size_t(16) << kOrder2SlotBits, 2048);
  // Mixer weights (Q16) by bit position: two models and a bias.
  int weights[8][3];
  for (auto& w : weights) w[0] = w[1] = 1 << 15, w[2] = 0;

  CodedSizeEstimate result;
  result.bytes = static_cast<int64_t>(bytes.size());
  // The two order-2 slots of byte i (high nibble, low nibble). The bytes
  // are all known, so the slots of a byte a few places ahead are fetched
  // into the cache while this one is modelled: the table (2 MiB) is larger
  // than the nearer caches, and its slots are hit in no order.
  auto slotsOf = [&](size_t i, uint32_t out[2]) {
    const uint32_t a = i >= 1 ? bytes[i - 1] : 0, b = i >= 2 ? bytes[i - 2] : 0;
    const uint32_t context2 = (b << 8 | a) * 0x9E3779B1u;
    out[0] = (context2 >> (32 - kOrder2SlotBits)) << 4;
    const uint32_t h = (context2 ^ ((16u | bytes[i] >> 4) * 0x2545F491u)) * 0x9E3779B1u;
    out[1] = (h >> (32 - kOrder2SlotBits)) << 4;
  };
  constexpr size_t kAhead = 4;
  int64_t cost = 0;
  uint32_t c1 = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i + kAhead < bytes.size()) {
      uint32_t ahead[2];
      slotsOf(i + kAhead, ahead);
      __builtin_prefetch(&order2[ahead[0]], 1);
      __builtin_prefetch(&order2[ahead[1]], 1);
    }
    uint32_t slots[2];
    slotsOf(i, slots);
    const uint8_t byte = bytes[i];
    uint16_t* const row1 = &order1[c1 << 8];
    uint32_t node = 1;  // the partial byte, 1..255
    for (int nibble = 0; nibble < 2; ++nibble) {
      uint16_t* const slot = &order2[slots[nibble]];
      uint32_t nibbleNode = 1;  // the partial nibble, 1..15
      for (int k = 0; k < 4; ++k) {
        const int y = (byte >> (7 - 4 * nibble - k)) & 1;
        uint16_t& p1 = row1[node];
        uint16_t& p2 = slot[nibbleNode];
        int* const w = weights[4 * nibble + k];
        const int s1 = logit(p1), s2 = logit(p2);
        const int dot = (w[0] * s1 + w[1] * s2 + w[2] * 256) >> 16;
        const int p = t.squashed[std::clamp(dot, -2047, 2047) + 2048];
        // Branch-free on the bit: the bits of a file are hard to predict.
        cost += t.cost[4096 - p + y * (2 * p - 4096)];
        const int err = ((y << 12) - p) * 6;
        w[0] = std::clamp(w[0] + ((s1 * err) >> 10), -kWeightLimit, kWeightLimit);
        w[1] = std::clamp(w[1] + ((s2 * err) >> 10), -kWeightLimit, kWeightLimit);
        w[2] = std::clamp(w[2] + ((256 * err) >> 10), -kWeightLimit, kWeightLimit);
        const int target = 1 + y * 4094;
        p1 = static_cast<uint16_t>(p1 + ((target - p1) >> 4));
        p2 = static_cast<uint16_t>(p2 + ((target - p2) >> 4));
        node = node << 1 | y;
        nibbleNode = nibbleNode << 1 | y;
      }
    }
    c1 = byte;
  }
  result.cost = cost;
  return result;
}

namespace {

// The estimated cost in bits of the whole stream of `length` bytes, from
// the rate of its first kEstimatedPrefix bytes.
int64_t estimatedBits(FILE* file, int64_t length) {
  std::rewind(file);
  const CodedSizeEstimate e = estimateCodedSize(file, std::min(length, kEstimatedPrefix));
  std::rewind(file);
  if (e.bytes == 0) return 0;
  // Bits (cost / 256) below 2^24 per megabyte, times a length below 2^31.
  return (e.cost >> 8) * length / e.bytes;
}

}  // namespace

bool textTransformPays(FILE* raw, int64_t size, FILE* encoded, int64_t encodedSize) {
  const int64_t rawBits = estimatedBits(raw, size);
  const int64_t encodedBits = estimatedBits(encoded, encodedSize);
  return encodedBits * 100 < rawBits * 97;
}

}  // namespace tolvy
