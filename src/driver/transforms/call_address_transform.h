// CallAddressTransform (type 2): makes the operands of x86 call (E8) and
// jump (E9) instructions absolute, so that repeated calls of one routine
// from different places become repeated byte strings.
//
// Encoded layout:
//   offset 0  4 bytes  totalSize     data bytes that follow, big-endian
//   offset 4  4 bytes  addressLimit  signed 32-bit, big-endian; no operand
//                                    whose end index q is >= it is converted
//   offset 8  totalSize bytes        the data, with converted operands
//
// The conversion rule, identical on both sides. A candidate operand has its
// top byte at data index t (opcode at t-4, operand t-3..t little-endian);
// q = t + 1 is the index just past it. It is converted when
//   1. the byte at t-4 is E8 or E9,
//   2. the byte at t is 00 or FF,
//   3. t-4 and t lie in the same 65,536-byte block (t-4 >> 16 == t >> 16),
//   4. q < addressLimit (signed).
// Converting adds q (encoder) or subtracts q (decoder) modulo 2^32, keeps
// the low 25 bits and copies bit 24 into bits 25..31, so the top byte is
// again 00 or FF and the decoder meets the same candidates. The encoder
// walks each block backwards and the decoder walks forwards, so every test
// sees the same bytes on both sides; neither order may change without
// breaking stored archives.
#pragma once
#include <cstdint>
#include <cstdio>

#include "driver/transforms/transform.h"

namespace tolvy {

class CallAddressTransform : public Transform {
 public:
  explicit CallAddressTransform(ByteSource* source_) : Transform(source_) {}

  // Writes the header and the converted data of the first size bytes of
  // input (read from its current position) to encodedFile. The input is
  // read twice: once byte by byte for the JFIF limit, then blockwise.
  void encode(FILE* input, int size) override;
  // Takes exactly 8 + totalSize encoded bytes over totalSize calls, reading
  // at most four bytes ahead of the byte it returns. Calls beyond
  // totalSize return -1 and read nothing.
  int decode() override;
  // Set when the stored totalSize is not the size the file list gives.
  const char* failure() const override;

  // The limit for the first size bytes of input: the index of the byte
  // before the first run FF E0 00 10 "JFIF" (a JFIF APP0 marker with
  // length 16), so -1 when the run starts the data; size when there is no
  // such run. Reads size bytes from the current position of input.
  static int findAddressLimit(FILE* input, int size);
  // The conversion of operand value v (read little-endian) whose end lies
  // at data index q: adds q when encoding, subtracts it when decoding, both
  // modulo 2^32, then keeps bits 0..24 and copies bit 24 into bits 25..31.
  static uint32_t convertOperand(uint32_t v, uint32_t q, bool encoding);

  // Decoder state. position: encoded bytes taken so far counted from the
  // first data byte, -8..-1 while the header is read, then 0..totalSize.
  // The header fields are built modulo 2^32 and read as signed 32-bit
  // values (a stored addressLimit of FF FF FF FF is -1).
  int position = -8;
  int totalSize = 0;
  // Bytes held in window, 0..5; window[0] is the newest data byte,
  // window[4] the oldest (the opcode candidate when the window is full).
  int windowFill = 0;
  int addressLimit = 0;
  uint8_t window[5] = {0, 0, 0, 0, 0};
};

}  // namespace tolvy
