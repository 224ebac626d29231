// Byte-level reading and writing shared by the dictionary files and the
// WRT stream: big-endian numbers and the dictionary files' line ends.
#pragma once
#include <cstdint>
#include <cstdio>

namespace tolvy {

inline void putBigEndian32(uint32_t v, FILE* out) {
  putc_unlocked(int(v >> 24) & 255, out);
  putc_unlocked(int(v >> 16) & 255, out);
  putc_unlocked(int(v >> 8) & 255, out);
  putc_unlocked(int(v) & 255, out);
}

// Reads four bytes as a big-endian number; false when the file ends first.
inline bool getBigEndian32(FILE* in, uint32_t& v) {
  v = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = getc_unlocked(in);
    if (c == EOF) return false;
    v = (v << 8) | uint32_t(c);
  }
  return true;
}

// A dictionary line ends at a control byte; a CR ending it also takes the
// byte after it (the LF of CR LF). ending is the byte that ended the line.
inline void finishLine(int ending, FILE* f) {
  if (ending == '\r') getc_unlocked(f);
}

// Skips a line: bytes while they are 32 or above, then its ending.
inline void skipLine(FILE* f) {
  int c;
  do c = getc_unlocked(f);
  while (c >= 32);
  finishLine(c, f);
}

// Length of a seekable file (0 when unknown); the position is kept.
inline long fileSize(FILE* f) {
  const long here = std::ftell(f);
  if (std::fseek(f, 0, SEEK_END) != 0) return 0;
  const long size = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return size < 0 ? 0 : size;
}

}  // namespace tolvy
