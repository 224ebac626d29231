// A cheap estimate of how well a byte stream codes: the cost in bits of
// coding it with a small adaptive bitwise model (order-1 and order-2
// contexts, mixed). It is far weaker than the coder's own model, but what
// makes a stream cheaper or dearer for it (word codes in place of words,
// escapes doubling bytes) tends to do the same for the coder. --adaptive
// compares the estimates of a file's raw and transformed bytes.
//
// Integer arithmetic only, so that a decision made from two estimates is
// the same on every machine.
#pragma once
#include <cstdint>
#include <cstdio>

namespace tolvy {

// The estimate of the first `limit` bytes read from file at its current
// position (fewer when the file ends first): the estimated cost in 1/256
// bit units, and the number of bytes that were read.
struct CodedSizeEstimate {
  int64_t cost = 0;
  int64_t bytes = 0;
};

CodedSizeEstimate estimateCodedSize(FILE* file, int64_t limit);

// Bytes of each stream that textTransformPays estimates: the rate of the
// first 256 KiB stands for the whole stream (on the test corpus it gives
// the decisions that the first megabyte gives, at a quarter of the time).
constexpr int64_t kEstimatedPrefix = int64_t(1) << 18;

// Whether coding the file's text-transformed stream (encodedSize bytes in
// encoded) is estimated to be cheaper than coding its size raw bytes (in
// raw): the estimate of the stream must be at least 3 % below the raw
// bytes' estimate, since word codes help the estimating model far more than
// they help the coder: on the test corpus the estimate shows 1.2 to 9 times
// the gain the coder makes on a text (every text at least 8 % below), and
// no binary below its raw bytes. Both files are read from their start and
// left at their start.
bool textTransformPays(FILE* raw, int64_t size, FILE* encoded, int64_t encodedSize);

}  // namespace tolvy
