#include "wrt/word_table.h"

#include <cstring>
#include <new>

#include "wrt/file_bytes.h"

namespace tolvy {

namespace {

constexpr int kMaxWordLength = 255;  // a word's length is held in one byte
constexpr size_t kSlotCount = size_t(1) << kHashBits;

}  // namespace

void WordTable::clear() {
  arena_.reset();
  arenaSize_ = 0;
  text_.reset();
  length_.reset();
  nextNumber_ = 0;
}

bool WordTable::allocateIndex() {
  text_.reset(new (std::nothrow) const uint8_t*[kWordCapacity + 1]());
  length_.reset(new (std::nothrow) uint8_t[kWordCapacity + 1]());
  return hasIndex();
}

bool WordTable::prepare(size_t fileBytes) {
  // Every stored word takes a slot of 4*floor(length/4)+4 <= 4*(length+1)
  // bytes and consumed length+1 bytes or more of its file, so four times
  // the files' sizes holds all words, however short the lines.
  arenaSize_ = 4 * fileBytes + 8;
  arena_.reset(new (std::nothrow) uint8_t[arenaSize_]());
  if (!slots_) slots_.reset(new (std::nothrow) uint32_t[kSlotCount]);
  if (!arena_ || !slots_) {
    arena_.reset();
    arenaSize_ = 0;
    nextNumber_ = 0;
    return false;
  }
  std::memset(slots_.get(), 0, kSlotCount * sizeof slots_[0]);
  nextNumber_ = 1;
  return true;
}

bool WordTable::matches(uint32_t slot, const uint8_t* bytes, int length) const {
  const uint32_t n = slots_[slot];
  return length_[n] == length && std::memcmp(text_[n], bytes, size_t(length)) == 0;
}

bool WordTable::insert(const uint8_t* bytes, int length, uint32_t n) {
  const uint32_t h = hash(bytes, length);
  for (const uint32_t slot : {probe1(h, length), probe2(h, length), probe3(h, length)}) {
    if (slots_[slot] == 0) {
      slots_[slot] = n;
      return true;
    }
    if (matches(slot, bytes, length)) return false;  // a duplicate
  }
  return false;  // an occupied third slot drops the word like a duplicate
}

size_t WordTable::read(FILE* stream, size_t position, int maxCount,
                       const CharsetTables* transliterate) {
  const int limit = maxCount + nextNumber_;
  uint8_t word[kMaxWordLength + 1];
  while (!std::feof(stream)) {
    int length = 0;
    bool tooLong = false;
    int c;
    while ((c = getc_unlocked(stream)) > 32) {
      if (transliterate) {
        if (int p = transliterate->lowerPosition(0, c)) c = transliterate->lowerAt(5, p);
      }
      if (length < kMaxWordLength)
        word[length++] = static_cast<uint8_t>(c);
      else
        tooLong = true;
    }
    if (c == EOF) break;  // a line not ended before the end of the file
    finishLine(c, stream);
    // A word longer than its one-byte length can hold takes no number.
    if (tooLong) continue;
    if (position + size_t(length) + 4 > arenaSize_) break;  // cannot happen: arena sized for all
    uint8_t* slot = arena_.get() + position;
    std::memcpy(slot, word, size_t(length));
    slot[length] = 0;
    const int n = nextNumber_;
    length_[n] = static_cast<uint8_t>(length);
    text_[n] = slot;
    position += 4 * (size_t(length) / 4) + 4;
    if (insert(word, length, uint32_t(n))) ++nextNumber_;
    // The word just numbered at the cap stays in the tables but is not
    // counted, so at most 43,599 words are coded.
    if (nextNumber_ > kWordCapacity || nextNumber_ >= limit) {
      --nextNumber_;
      break;
    }
  }
  return position;
}

}  // namespace tolvy
