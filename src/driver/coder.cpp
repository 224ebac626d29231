/*
 * Splits each byte into eight codeBit decisions, top bit first, and rebuilds it the same way,
 * while level 0 passes bytes straight to and from the archive.
 */
#include "driver/coder.h"

namespace tolvy {

ArithmeticCoder::ArithmeticCoder(int mode_, FILE* archive_) : mode(mode_), archive(archive_) {
  if (mode == kDecompress && compressionLevel > 0) {
    for (int i = 0; i < 4; ++i)
      codeValue = (codeValue << 8) | (static_cast<uint32_t>(getc_unlocked(archive)) & 255);
  }
}

void ArithmeticCoder::encodeByte(int c) {
  if (compressionLevel == 0) {
    putc_unlocked(c & 255, archive);
    return;
  }
  for (int i = 7; i >= 0; --i) codeBit((c >> i) & 1);
}

int ArithmeticCoder::decodeByte() {
  if (compressionLevel == 0) return getc_unlocked(archive);
  int c = 0;
  // Doubling c makes room for the next bit: bits 1, 0, 1 take it through 1, 2, 5.
  for (int i = 0; i < 8; ++i) c = c + c + codeBit(0);
  return c;
}

void ArithmeticCoder::flush() {
  if (mode == kCompress && compressionLevel > 0) putc_unlocked(static_cast<int>(rangeLow >> 24), archive);
}

}  // namespace tolvy
