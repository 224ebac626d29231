#include "primitives/numeric_tables.h"

namespace tolvy {

namespace detail {

Array16<int16_t> logitTable(4096);
ByteArray log16Table(65536);
Array16<int16_t> logisticTable(4097);

namespace {

// Inverts logistic over -2047..2047: entry p becomes the smallest x whose
// logistic is at least p. logistic peaks at 4094 inside the range, so the
// last entry is never filled by the loop and is set to 2047 afterwards.
void buildLogit() {
  int f = 0;
  for (int x = -2047; x <= 2047; ++x) {
    const int v = logistic(x);
    for (int j = f; j <= v; ++j) logitTable[j] = static_cast<int16_t>(x);
    f = v + 1;
  }
  logitTable[4095] = 2047;
}

// 16 * log2(i) as a running sum: ln(i) - ln(i - 1) is close to 2 / (2i - 1),
// and 774541002 / 2^24 is close to 32 / ln(2). The accumulator (unsigned
// 32-bit, 24 fractional bits, below 2^32 at the end) starts at 0xD80000 and
// adds 774541002 / (2i - 1), truncated, per step; the entry is its top 8
// bits. The result is
// one above the truncated logarithm at some places (the first is i = 939);
// it must stay exactly so, it is part of the archive format.
void buildLog16() {
  log16Table[0] = 0;
  log16Table[1] = 0;
  uint32_t acc = 14155776u;
  for (uint32_t i = 2; i < 65536; ++i) {
    acc += 774541002u / (2 * i - 1);
    log16Table[i] = static_cast<uint8_t>(acc >> 24);
  }
}

void buildLogistic() {
  for (int x = -2048; x <= 2048; ++x) logisticTable[x + 2048] = static_cast<int16_t>(logistic(x));
}

struct TableBuilder {
  TableBuilder() {
    buildLogit();
    buildLog16();
    buildLogistic();
  }
};
// Defined after the tables, so in this file they exist when it runs.
TableBuilder tableBuilder;

}  // namespace
}  // namespace detail

RandomGenerator::RandomGenerator() {
  words_[0] = 123456789u;
  words_[1] = 987654321u;
  for (int k = 2; k < 64; ++k) words_[k] = ((words_[k - 2] * 23u) >> 4) + words_[k - 1] * 11u;
}

}  // namespace tolvy
