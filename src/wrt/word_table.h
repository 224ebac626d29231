// The words of the loaded dictionaries: their bytes, their numbers and the
// hash table that finds a word's number.
//
// A word's number is its position among the distinct words loaded (short
// list first, then the general dictionary). Both sides of the transform
// load the same files the same way, so every rule here, down to which of
// two colliding words keeps a hash slot, is part of the stream format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "wrt/charset_tables.h"
#include "wrt/word_codes.h"

namespace tolvy {

constexpr int kHashBits = 21;
constexpr uint32_t kHashMask = (1u << kHashBits) - 1;

class WordTable {
 public:
  // h = h*23 + byte over the bytes (32-bit, wrapping), low 21 bits.
  static uint32_t hash(const uint8_t* bytes, int length) {
    uint32_t h = 0;
    for (int i = 0; i < length; ++i) h = h * 23 + bytes[i];
    return h & kHashMask;
  }
  // The three probe slots of a string with hash h and length n.
  static uint32_t probe1(uint32_t h, int) { return h & kHashMask; }
  static uint32_t probe2(uint32_t h, int n) { return (h + 37u * uint32_t(n)) & kHashMask; }
  static uint32_t probe3(uint32_t h, int n) { return (h + 1369u * uint32_t(n)) & kHashMask; }

  // No words (the hash table's storage is kept for the next load).
  void clear();
  // Allocates the word index (text and length by number); false when
  // memory is short.
  bool allocateIndex();
  bool hasIndex() const { return text_ && length_; }
  // Makes room for the words of files of fileBytes bytes in all and numbers
  // from 1 on; false (and no words) when memory is short.
  bool prepare(size_t fileBytes);

  // Reads words until the end of the stream, the capacity or maxCount new
  // words; returns the arena position after the last word stored. With
  // transliterate, pair 0's lower letters become pair 5's on the way in.
  size_t read(FILE* stream, size_t arenaPosition, int maxCount, const CharsetTables* transliterate);

  // Number of the length bytes whose hash is h, or -1.
  int find(const uint8_t* bytes, int length, uint32_t h) const {
    if (nextNumber_ <= 0 || !length_) return -1;
    const uint32_t s1 = probe1(h, length);
    if (slots_[s1] == 0) return -1;
    if (matches(s1, bytes, length)) return int(slots_[s1]);
    const uint32_t s2 = probe2(h, length);
    if (slots_[s2] == 0) return -1;
    if (matches(s2, bytes, length)) return int(slots_[s2]);
    const uint32_t s3 = probe3(h, length);
    if (slots_[s3] != 0 && matches(s3, bytes, length)) return int(slots_[s3]);
    return -1;
  }

  // 1 + the words numbered; 0 while nothing is loaded.
  int nextNumber() const { return nextNumber_; }
  int count() const { return nextNumber_ > 0 ? nextNumber_ - 1 : 0; }
  // The NUL-ended bytes and the length of word n (1..kWordCapacity).
  const uint8_t* text(int n) const { return text_[n]; }
  int length(int n) const { return length_[n]; }

 private:
  bool matches(uint32_t slot, const uint8_t* bytes, int length) const;
  // Puts number n into the first free probe slot unless the word is there
  // already; false when it takes no slot (a duplicate, or all three taken).
  bool insert(const uint8_t* bytes, int length, uint32_t n);

  std::unique_ptr<uint8_t[]> arena_;  // NUL-ended words in 4-byte slots
  size_t arenaSize_ = 0;
  std::unique_ptr<const uint8_t*[]> text_;  // [kWordCapacity + 1]
  std::unique_ptr<uint8_t[]> length_;       // [kWordCapacity + 1]
  // 2^21 slots, each 0 (empty) or a word number: about 48 slots per word
  // of capacity, so three probes nearly always suffice. Allocated by the
  // first prepare.
  std::unique_ptr<uint32_t[]> slots_;
  int nextNumber_ = 0;
};

}  // namespace tolvy
