// The 64-bit XXH3 hash (seed 0) of a file's bytes, for the "xxh3=" field of
// a list line. Bytes are added one at a time, as the coder reads and the
// decoder writes them, and handed to the hash in blocks. The hash is
// xxHash's own (header-only: nothing to link).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tolvy {

class ContentHash {
 public:
  ContentHash() { reset(); }
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;

  void reset() {
    XXH3_64bits_reset(&state_);
    used_ = 0;
  }
  void add(int byte) {
    buffer_[used_++] = static_cast<unsigned char>(byte);
    if (used_ == sizeof buffer_) flush();
  }
  void add(const void* data, size_t n) {
    flush();
    XXH3_64bits_update(&state_, data, n);
  }
  // Adds the bytes of f from its position to its end; returns how many
  // (a read error stops it: ferror tells).
  int64_t addToEnd(FILE* f) {
    unsigned char buffer[1 << 16];
    int64_t total = 0;
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
      add(buffer, n);
      total += static_cast<int64_t>(n);
    }
    return total;
  }
  // The hash of every byte added since the last reset.
  uint64_t digest() {
    flush();
    return XXH3_64bits_digest(&state_);
  }

 private:
  void flush() {
    if (used_) XXH3_64bits_update(&state_, buffer_, used_);
    used_ = 0;
  }
  XXH3_state_t state_;
  unsigned char buffer_[4096];
  size_t used_ = 0;
};

}  // namespace tolvy
