#include "driver/coded_size_estimate.h"

#include <algorithm>
#include <vector>

namespace tolvy {

namespace {

// 12-bit probabilities; the logistic domain in 1/256 units, -2047..2047.
int squash(int d) {
  static const int kPoints[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                                  310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                                  3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};
  if (d > 2047) return 4095;
  if (d < -2047) return 1;
  const int w = d & 127;
  const int i = (d >> 7) + 16;
  return (kPoints[i] * (128 - w) + kPoints[i + 1] * w + 64) >> 7;
}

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

struct Tables {
  short stretch[4096];
  int cost[4096];
  Tables() {
    int pi = 0;
    for (int x = -2047; x <= 2047; ++x) {
      const int v = squash(x);
      for (int j = pi; j <= v; ++j) stretch[j] = static_cast<short>(x);
      pi = v + 1;
    }
    for (int j = pi; j < 4096; ++j) stretch[j] = 2047;
    cost[0] = costOf(1);
    for (int p = 1; p < 4096; ++p) cost[p] = costOf(p);
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

constexpr int kOrder2Bits = 22;
// Weights stay within +-16 (Q16), so a dot product cannot overflow.
constexpr int kWeightLimit = 16 << 16;

}  // namespace

CodedSizeEstimate estimateCodedSize(FILE* file, int64_t limit) {
  const Tables& t = tables();
  std::vector<uint8_t> bytes(static_cast<size_t>(limit));
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));

  // Bit probabilities (12-bit, of a 1) under each context and the partial
  // byte (1..255); order 0, order 1, order 2 hashed.
  std::vector<uint16_t> order0(256, 2048), order1(1 << 16, 2048), order2(size_t(1) << kOrder2Bits, 2048);
  // Mixer weights (Q16) by bit position: three models and a bias.
  int weights[8][4];
  for (auto& w : weights) w[0] = w[1] = w[2] = 22000, w[3] = 0;

  CodedSizeEstimate result;
  result.bytes = static_cast<int64_t>(bytes.size());
  uint32_t c1 = 0, c2 = 0;
  for (uint8_t byte : bytes) {
    const uint32_t base1 = c1 << 8;
    const uint32_t base2 = (((c2 << 8 | c1) * 0x9E3779B1u) >> (32 - kOrder2Bits + 8)) << 8;
    uint32_t node = 1;
    for (int bit = 7; bit >= 0; --bit) {
      const int y = (byte >> bit) & 1;
      uint16_t& p0 = order0[node];
      uint16_t& p1 = order1[base1 | node];
      uint16_t& p2 = order2[base2 | node];
      int* w = weights[7 - bit];
      const int s0 = t.stretch[p0], s1 = t.stretch[p1], s2 = t.stretch[p2];
      const int64_t dot = (int64_t(w[0]) * s0 + int64_t(w[1]) * s1 + int64_t(w[2]) * s2 + int64_t(w[3]) * 256) >> 16;
      const int p = squash(static_cast<int>(dot));
      result.cost += t.cost[y ? p : 4096 - p];
      const int err = ((y << 12) - p) * 6;
      const int inputs[4] = {s0, s1, s2, 256};
      for (int i = 0; i < 4; ++i) w[i] = std::clamp(w[i] + ((inputs[i] * err) >> 10), -kWeightLimit, kWeightLimit);
      const int target = y ? 4095 : 1;
      p0 = static_cast<uint16_t>(p0 + ((target - p0) >> 5));
      p1 = static_cast<uint16_t>(p1 + ((target - p1) >> 4));
      p2 = static_cast<uint16_t>(p2 + ((target - p2) >> 4));
      node = node << 1 | y;
    }
    c2 = c1;
    c1 = byte;
  }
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
