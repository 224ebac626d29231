#include "driver/transforms/call_address_transform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using tolvy::CallAddressTransform;

FILE* fileWith(const Bytes& data) {
  FILE* f = std::tmpfile();
  if (!f) return nullptr;
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
  std::rewind(f);
  return f;
}

Bytes readAll(FILE* f) {
  Bytes out;
  std::rewind(f);
  for (int c; (c = std::getc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// Encodes the first size bytes of input (all of it when size < 0).
Bytes encode(const Bytes& input, int size = -1) {
  if (size < 0) size = static_cast<int>(input.size());
  FILE* in = fileWith(input);
  FILE* out = std::tmpfile();
  EXPECT_TRUE(in && out);
  CallAddressTransform t(nullptr);
  t.encodedFile = out;
  t.encode(in, size);
  Bytes encoded = readAll(out);
  std::fclose(in);
  std::fclose(out);
  return encoded;
}

struct Decoded {
  Bytes data;
  int bytesRead = 0;
  int afterEnd = 0;  // what one more decode() call returns
  int bytesReadAfterEnd = 0;
  bool failed = false;
};

// Decodes count bytes from encoded, the way the verification does it.
Decoded decode(const Bytes& encoded, int count, int listedSize = -1) {
  FILE* f = fileWith(encoded);
  EXPECT_TRUE(f);
  CallAddressTransform t(nullptr);
  t.encodedFile = f;
  t.listedSize = listedSize;
  Decoded d;
  for (int i = 0; i < count; ++i) d.data.push_back(static_cast<uint8_t>(t.decode() & 255));
  d.bytesRead = t.bytesRead;
  d.failed = t.failure() != nullptr;
  d.afterEnd = t.decode();
  d.bytesReadAfterEnd = t.bytesRead;
  std::fclose(f);
  return d;
}

Bytes header(uint32_t size, uint32_t limit) {
  return {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
          static_cast<uint8_t>(size >> 8),  static_cast<uint8_t>(size),
          static_cast<uint8_t>(limit >> 24), static_cast<uint8_t>(limit >> 16),
          static_cast<uint8_t>(limit >> 8), static_cast<uint8_t>(limit)};
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kJfif = {0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46};

struct Case {
  const char* name;
  Bytes input;
  Bytes data;  // expected encoded data bytes behind the header
  int32_t limit;
};

// Data that is mostly 0x90 with the given bytes put at the given indexes.
Bytes filler(size_t n, std::initializer_list<std::pair<size_t, Bytes>> parts) {
  Bytes b(n, 0x90);
  for (const auto& p : parts)
    for (size_t i = 0; i < p.second.size(); ++i) b[p.first + i] = p.second[i];
  return b;
}

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"displacement plus operand end", {0xE8, 0x10, 0, 0, 0, 0x90},
               {0xE8, 0x15, 0, 0, 0, 0x90}, 6});
  c.push_back({"minus five becomes zero", {0xE8, 0xFB, 0xFF, 0xFF, 0xFF, 0x90},
               {0xE8, 0, 0, 0, 0, 0x90}, 6});
  c.push_back({"bit 24 copied upwards", {0xE8, 0xFF, 0xFF, 0xFF, 0x00, 0x90},
               {0xE8, 0x04, 0x00, 0x00, 0xFF, 0x90}, 6});
  c.push_back({"jump converted too", {0xE9, 0x10, 0, 0, 0, 0x90}, {0xE9, 0x15, 0, 0, 0, 0x90}, 6});
  c.push_back({"other opcodes untouched", {0xEA, 0x10, 0, 0, 0, 0x90},
               {0xEA, 0x10, 0, 0, 0, 0x90}, 6});
  c.push_back({"top byte neither 00 nor FF", {0xE8, 0x10, 0, 0, 0x12, 0x90},
               {0xE8, 0x10, 0, 0, 0x12, 0x90}, 6});
  // q = 5 is not below the limit 5 when nothing follows the operand.
  c.push_back({"operand ending the data", {0xE8, 0x10, 0, 0, 0}, {0xE8, 0x10, 0, 0, 0}, 5});
  c.push_back({"empty", {}, {}, 0});
  c.push_back({"one byte", {0xE8}, {0xE8}, 1});
  c.push_back({"four bytes", {0xE8, 0, 0, 0}, {0xE8, 0, 0, 0}, 4});
  // The backwards pass: converting the operand at 2..5 turns the FE at 4
  // into FF, which makes the operand at 1..4 a candidate afterwards.
  c.push_back({"earlier conversion sees later result", {0xE8, 0xE8, 0xFA, 0xFF, 0xFE, 0x00, 0x90},
               {0xE8, 0xED, 0x00, 0x00, 0xFF, 0x00, 0x90}, 7});
  c.push_back({"JFIF run first", concat(kJfif, {0xE8, 0x10, 0, 0, 0, 0x90}),
               concat(kJfif, {0xE8, 0x10, 0, 0, 0, 0x90}), -1});
  c.push_back({"JPEG with JFIF header", concat({0xFF, 0xD8}, concat(kJfif, {0xE8, 1, 0, 0, 0, 0})),
               concat({0xFF, 0xD8}, concat(kJfif, {0xE8, 1, 0, 0, 0, 0})), 1});
  c.push_back({"JFIF run needs all eight bytes", concat({0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46},
                                                        {0xE8, 0x10, 0, 0, 0, 0x90}),
               concat({0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46}, {0xE8, 0x1C, 0, 0, 0, 0x90}), 13});
  // Limit 999: the operand ending at q = 998 is converted, one ending at
  // q = 999 is not, nor is one behind the run; one at the start is.
  for (size_t opcode : {993, 994}) {
    Bytes in = filler(1100, {{100, {0xE8, 0, 0, 0, 0}},
                             {opcode, {0xE8, 0, 0, 0, 0}},
                             {1000, kJfif},
                             {1010, {0xE8, 0, 0, 0, 0}}});
    Bytes out = in;
    out[101] = 0x69;  // q = 105
    if (opcode == 993) {
      out[994] = 0xE6;
      out[995] = 0x03;  // q = 998 = 0x3E6
    }
    c.push_back({opcode == 993 ? "JFIF run at 1000, q = 998" : "JFIF run at 1000, q = 999", in, out,
                 999});
  }
  // Block boundary: the operands of opcodes at block indexes 65,532..65,535
  // reach into the next block and stay; the one at 65,531 ends inside.
  {
    Bytes in = filler(65536 + 16, {{65531, {0xE8, 0, 0, 0, 0}}});
    Bytes out = in;
    out[65532] = 0x00;
    out[65533] = 0x00;
    out[65534] = 0x01;
    out[65535] = 0x00;  // q = 65,536
    c.push_back({"opcode ending the first block", in, out, 65536 + 16});
  }
  for (int at = 65532; at <= 65535; ++at) {
    Bytes in = filler(65536 + 16, {{static_cast<size_t>(at), {0xE8, 0, 0, 0, 0}}});
    c.push_back({"opcode in the last four bytes of a block", in, in, 65536 + 16});
  }
  {
    Bytes in = filler(65536 + 16, {{65536, {0xE8, 0, 0, 0, 0}}});
    Bytes out = in;
    out[65537] = 0x05;
    out[65538] = 0x00;
    out[65539] = 0x01;  // q = 65,541 = 0x10005
    c.push_back({"opcode starting the second block", in, out, 65536 + 16});
  }
  return c;
}

TEST(CallAddressTransform, EncodesExamplesAndDecodesThemBack) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const int size = static_cast<int>(c.input.size());
    Bytes expected = concat(header(static_cast<uint32_t>(size), static_cast<uint32_t>(c.limit)), c.data);
    Bytes encoded = encode(c.input);
    EXPECT_EQ(encoded, expected);
    Decoded d = decode(encoded, size, size);
    EXPECT_EQ(d.data, c.input);
    // An empty file is never decoded, so its header is never read: the
    // verification's byte count then sends it back to the identity coding.
    EXPECT_EQ(d.bytesRead, size ? 8 + size : 0);
    EXPECT_FALSE(d.failed);
  }
}

TEST(CallAddressTransform, ConvertOperandKeepsTopByteNear) {
  EXPECT_EQ(CallAddressTransform::convertOperand(0x00000010u, 5, true), 0x00000015u);
  EXPECT_EQ(CallAddressTransform::convertOperand(0x00FFFFFFu, 5, true), 0xFF000004u);
  EXPECT_EQ(CallAddressTransform::convertOperand(0xFF000004u, 5, false), 0x00FFFFFFu);
  EXPECT_EQ(CallAddressTransform::convertOperand(0xFFFFFFFBu, 5, true), 0u);
  // Only 25 bits survive: an operand that is far from the current position
  // cannot come back, which is why only 00/FF top bytes are converted.
  EXPECT_EQ(CallAddressTransform::convertOperand(0x00000000u, 0x02000000u, true), 0u);
}

// Random data dense in opcodes and near top bytes, of sizes around the
// block boundaries, with and without a JFIF run.
TEST(CallAddressTransform, RandomRoundTrip) {
  std::mt19937 rng(12345);
  const int sizes[] = {5, 6, 7, 100, 65535, 65536, 65537, 65540, 65541, 131072, 131077, 200003};
  for (int withJfif = 0; withJfif < 2; ++withJfif) {
    for (int size : sizes) {
      SCOPED_TRACE("size " + std::to_string(size) + (withJfif ? " with JFIF run" : ""));
      Bytes input(static_cast<size_t>(size));
      for (uint8_t& b : input) {
        uint32_t r = rng();
        switch (r % 5) {
          case 0: b = 0xE8; break;
          case 1: b = 0xE9; break;
          case 2: b = 0x00; break;
          case 3: b = 0xFF; break;
          default: b = static_cast<uint8_t>(r >> 8);
        }
      }
      if (withJfif && size > 16)
        std::copy(kJfif.begin(), kJfif.end(), input.begin() + size * 3 / 4);
      Bytes encoded = encode(input);
      ASSERT_EQ(encoded.size(), input.size() + 8);
      if (size > 100) {
        size_t changed = 0;
        for (int i = 0; i < size; ++i) changed += encoded[8 + i] != input[i];
        EXPECT_GT(changed, static_cast<size_t>(size / 20));
      }
      Decoded d = decode(encoded, size, size);
      EXPECT_EQ(d.data, input);
      EXPECT_EQ(d.bytesRead, 8 + size);
      EXPECT_EQ(d.afterEnd, -1);
      EXPECT_EQ(d.bytesReadAfterEnd, 8 + size);
    }
  }
}

// Encoded data that no encoder of a file of the listed size wrote: the
// decoder neither reads out of its window nor reports success.
TEST(CallAddressTransform, StoredSizeUnlikeListedSize) {
  struct {
    const char* name;
    Bytes encoded;
    int count;
  } bad[] = {
      {"stored size negative", concat(header(0x80000000u, 0), {1, 2, 3}), 3},
      {"stored size smaller", concat(header(2, 2), {0xE8, 0x10, 0, 0, 0, 0x90}), 6},
      {"stored size larger", concat(header(100, 100), {0xE8, 0x10, 0, 0, 0, 0x90}), 6},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    Decoded d = decode(b.encoded, b.count, b.count);
    EXPECT_TRUE(d.failed);
    EXPECT_LE(d.bytesRead, static_cast<int>(b.encoded.size()) + 4);
  }
  // Bytes beyond the stored size are -1 and take nothing more.
  Decoded d = decode(concat(header(2, 2), {7, 8, 9}), 4, 2);
  EXPECT_EQ(d.data, (Bytes{7, 8, 0xFF, 0xFF}));
  EXPECT_EQ(d.bytesRead, 10);
  EXPECT_FALSE(d.failed);
}

TEST(CallAddressTransform, AddressLimitFieldIsSigned) {
  // A limit of -1 from the header switches the conversion off entirely,
  // also for the very first operand (q = 5 > -1 as signed values).
  Bytes data = {0xE8, 0x15, 0, 0, 0, 0x90};
  Decoded d = decode(concat(header(6, 0xFFFFFFFFu), data), 6, 6);
  EXPECT_EQ(d.data, data);
  // A limit above 2^31 - 1 is negative too.
  d = decode(concat(header(6, 0x80000000u), data), 6, 6);
  EXPECT_EQ(d.data, data);
  d = decode(concat(header(6, 0x7FFFFFFFu), data), 6, 6);
  EXPECT_EQ(d.data, (Bytes{0xE8, 0x10, 0, 0, 0, 0x90}));
}

// Reading stops at the listed size; a longer file yields a longer encoded
// form, which the verification then rejects by its byte count.
TEST(CallAddressTransform, InputLongerOrShorterThanSize) {
  Bytes input = filler(20, {{0, {0xE8, 0x10, 0, 0, 0}}});
  Bytes encoded = encode(input, 10);
  EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 8), header(10, 10));
  EXPECT_NE(encoded.size(), 18u);
  Decoded d = decode(encoded, 10, 10);
  EXPECT_EQ(d.data, Bytes(input.begin(), input.begin() + 10));
  EXPECT_EQ(d.bytesRead, 18);

  // A shorter file: the missing bytes are not in the encoded form, and
  // decoding them gives 255 (end of file), never a file byte.
  encoded = encode(input, 30);
  EXPECT_EQ(encoded.size(), 28u);
  d = decode(encoded, 30, 30);
  EXPECT_EQ(Bytes(d.data.begin(), d.data.begin() + 20), input);
  EXPECT_EQ(d.bytesRead, 38);
}

}  // namespace
