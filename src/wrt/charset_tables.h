// The charset pairs of a dictionary file: for each of six code pages, an
// upper line and a lower line holding the upper- and lower-case letters
// position for position. Pair 0 is the dictionary's own alphabet; a text
// in another code page is mapped to pair 0's letters and back.
//
// The tables are rebuilt by every dictionary load, and the dictionary scan
// of the detection reads its lower lines into them too; the detection
// folds letters with whatever they hold at the time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "wrt/ascii_case.h"

namespace tolvy {

constexpr int kCharsetPairs = 6;

class CharsetTables {
 public:
  enum Side { kUpper, kLower };

  // Every position and byte table empty (the line lengths stay).
  void clear();
  void clearPair(int pair);
  void clearLowerTables();

  // Reads one line into the side's tables of pair: byte -> 1-based
  // position, position -> byte, and the line's length + 1. At most 255
  // bytes are stored; the rest of a longer line is read and ignored. Marks
  // the stored bytes in seen if given. Returns the line's letter-frequency
  // score by frequency (0 when null).
  int64_t readLine(FILE* stream, Side side, int pair, const uint32_t* frequency,
                   uint8_t* seen = nullptr);

  // Position (1..255, 0 = absent) of byte c in a line of pair.
  int upperPosition(int pair, int c) const { return upperPosition_[pair][c]; }
  int lowerPosition(int pair, int c) const { return lowerPosition_[pair][c]; }
  // The byte at position p of a line of pair.
  int upperAt(int pair, int p) const { return upperAt_[pair][p]; }
  int lowerAt(int pair, int p) const { return lowerAt_[pair][p]; }
  // 1 + the length of a line of pair.
  int upperLength(int pair) const { return upperLength_[pair]; }
  int lowerLength(int pair) const { return lowerLength_[pair]; }
  // Whole position and byte tables of a pair, for the per-byte loops.
  const int32_t* upperPositions(int pair) const { return upperPosition_[pair]; }
  const int32_t* lowerPositions(int pair) const { return lowerPosition_[pair]; }
  const int32_t* upperBytes(int pair) const { return upperAt_[pair]; }
  const int32_t* lowerBytes(int pair) const { return lowerAt_[pair]; }

  // A..Z and pair 0's upper letters to lower case.
  int toLower(int c) const {
    if (isAsciiUpper(c)) return asciiToLower(c);
    if (int p = upperPosition_[0][c]) return lowerAt_[0][p];
    return c;
  }
  // a..z and the lower letters of pair to upper case; isLetter tells
  // whether c was such a letter.
  int toUpper(int c, int pair, bool& isLetter) const {
    isLetter = true;
    if (isAsciiLower(c)) return asciiToUpper(c);
    if (int p = lowerPosition_[pair][c]) return upperAt_[pair][p];
    isLetter = false;
    return c;
  }
  int toUpper(int c) const {
    bool isLetter;
    return toUpper(c, 0, isLetter);
  }
  // A letter of pair 0 to the same letter of pair.
  int toPair(int c, int pair) const {
    if (int p = lowerPosition_[0][c]) return lowerAt_[pair][p];
    if (int p = upperPosition_[0][c]) return upperAt_[pair][p];
    return c;
  }
  // The name with toLower applied to every byte.
  std::string lowerCaseName(const std::string& name) const;

 private:
  int32_t upperPosition_[kCharsetPairs][256] = {};
  int32_t lowerPosition_[kCharsetPairs][256] = {};
  int32_t upperAt_[kCharsetPairs][256] = {};
  int32_t lowerAt_[kCharsetPairs][256] = {};
  int upperLength_[kCharsetPairs] = {};
  int lowerLength_[kCharsetPairs] = {};
};

}  // namespace tolvy
