#include "driver/transforms/call_address_transform.h"

#include <vector>

namespace tolvy {

namespace {

constexpr int kBlockSize = 65536;
// FF E0 00 10 'J' 'F' 'I' 'F': a JFIF APP0 marker of length 16. Embedded
// JPEG images are full of E8/E9 bytes that are not instructions.
constexpr uint64_t kJfifRun = 0xFFE000104A464946ull;

inline bool isCallOrJump(int opcode) { return opcode == 0xE8 || opcode == 0xE9; }
inline bool isNearOperandTop(int top) { return top == 0x00 || top == 0xFF; }

inline int32_t asSigned(uint32_t v) {
  return static_cast<int32_t>(v);  // two's complement: values above 2^31 - 1 wrap to negative
}

void writeBigEndian(uint32_t v, FILE* out) {
  putc_unlocked(static_cast<int>(v >> 24), out);
  putc_unlocked(static_cast<int>((v >> 16) & 255), out);
  putc_unlocked(static_cast<int>((v >> 8) & 255), out);
  putc_unlocked(static_cast<int>(v & 255), out);
}

}  // namespace

uint32_t CallAddressTransform::convertOperand(uint32_t v, uint32_t q, bool encoding) {
  v = encoding ? v + q : v - q;
  v &= 0x01FFFFFFu;
  if (v & 0x01000000u) v |= 0xFE000000u;
  return v;
}

int CallAddressTransform::findAddressLimit(FILE* input, int size) {
  uint64_t last8 = 0;  // the last eight bytes read, the newest lowest
  for (int i = 0; i < size; ++i) {
    last8 = (last8 << 8) | static_cast<uint64_t>(getc_unlocked(input) & 255);
    // The run begins with FF, so no match is possible before eight bytes.
    if (last8 == kJfifRun) return i - 8;
  }
  return size;
}

void CallAddressTransform::encode(FILE* input, int size) {
  std::vector<uint8_t> block(kBlockSize);
  const long start = std::ftell(input);

  writeBigEndian(static_cast<uint32_t>(size), encodedFile);
  const int limit = findAddressLimit(input, size);
  writeBigEndian(static_cast<uint32_t>(limit), encodedFile);
  std::fseek(input, start < 0 ? 0 : start, SEEK_SET);

  uint8_t* b = block.data();
  for (int64_t offset = 0; offset < size; offset += kBlockSize) {
    // A full block is asked for even at the end: a file that has grown past
    // its listed size yields an encoding longer than 8 + size, which the
    // verification rejects.
    const int a = static_cast<int>(std::fread(b, 1, kBlockSize, input));
    if (a <= 0) break;
    // Backwards, so that a conversion only ever changes bytes that a later
    // (smaller) t examines as a top byte, never as an opcode. The decoder
    // undoes them forwards in exactly the reverse order.
    for (int t = a - 1; t >= 4; --t) {
      const int64_t q = offset + t + 1;
      if (isCallOrJump(b[t - 4]) && isNearOperandTop(b[t]) && q < limit) {
        uint32_t v = static_cast<uint32_t>(b[t - 3]) | static_cast<uint32_t>(b[t - 2]) << 8 |
                     static_cast<uint32_t>(b[t - 1]) << 16 | static_cast<uint32_t>(b[t]) << 24;
        v = convertOperand(v, static_cast<uint32_t>(q), true);
        b[t - 3] = static_cast<uint8_t>(v);
        b[t - 2] = static_cast<uint8_t>(v >> 8);
        b[t - 1] = static_cast<uint8_t>(v >> 16);
        b[t] = static_cast<uint8_t>(v >> 24);
      }
    }
    std::fwrite(b, 1, static_cast<size_t>(a), encodedFile);
  }
}

int CallAddressTransform::decode() {
  while (position < -4) {
    totalSize = asSigned(static_cast<uint32_t>(totalSize) * 256u + (readEncodedByte() & 255));
    ++position;
  }
  while (position < 0) {
    addressLimit = asSigned(static_cast<uint32_t>(addressLimit) * 256u + (readEncodedByte() & 255));
    ++position;
  }
  while (position < totalSize && windowFill < 5) {
    window[4] = window[3];
    window[3] = window[2];
    window[2] = window[1];
    window[1] = window[0];
    window[0] = static_cast<uint8_t>(readEncodedByte() & 255);
    ++windowFill;
    ++position;
  }
  if (windowFill == 5) {
    // window[4] is the byte at t - 4, window[0] the byte at t.
    const int t = position - 1;
    const int q = position;
    if (isCallOrJump(window[4]) && isNearOperandTop(window[0]) && ((t - 4) >> 16) == (t >> 16) &&
        q < addressLimit) {
      uint32_t v = static_cast<uint32_t>(window[3]) | static_cast<uint32_t>(window[2]) << 8 |
                   static_cast<uint32_t>(window[1]) << 16 | static_cast<uint32_t>(window[0]) << 24;
      v = convertOperand(v, static_cast<uint32_t>(q), false);
      window[3] = static_cast<uint8_t>(v);
      window[2] = static_cast<uint8_t>(v >> 8);
      window[1] = static_cast<uint8_t>(v >> 16);
      window[0] = static_cast<uint8_t>(v >> 24);
    }
  }
  // All totalSize bytes handed out (or a stored size below zero): there is
  // nothing left to return, and the window must not be read below index 0.
  if (windowFill == 0) return -1;
  --windowFill;
  return window[windowFill];
}

const char* CallAddressTransform::failure() const {
  if (position >= 0 && listedSize >= 0 && totalSize != listedSize)
    return "the stored x86 data size does not match the file list";
  return nullptr;
}

}  // namespace tolvy
