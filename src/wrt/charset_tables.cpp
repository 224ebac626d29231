/*
 * Fills and empties the two-way tables linking letter bytes to their positions in charset lines.
 * readLine overwrites single entries and never clears, so old entries survive unless a clear comes
 * first. Letters at equal positions in two lines correspond, which is how case folding and
 * code-page mapping work.
 */
#include "wrt/charset_tables.h"

#include <cstring>

#include "wrt/file_bytes.h"

namespace tolvy {

void CharsetTables::clear() {
  std::memset(upperPosition_, 0, sizeof upperPosition_);
  std::memset(lowerPosition_, 0, sizeof lowerPosition_);
  std::memset(upperAt_, 0, sizeof upperAt_);
  std::memset(lowerAt_, 0, sizeof lowerAt_);
}

void CharsetTables::clearPair(int pair) {
  std::memset(upperPosition_[pair], 0, sizeof upperPosition_[pair]);
  std::memset(lowerPosition_[pair], 0, sizeof lowerPosition_[pair]);
  std::memset(upperAt_[pair], 0, sizeof upperAt_[pair]);
  std::memset(lowerAt_[pair], 0, sizeof lowerAt_[pair]);
}

void CharsetTables::clearLowerTables() {
  std::memset(lowerPosition_, 0, sizeof lowerPosition_);
  std::memset(lowerAt_, 0, sizeof lowerAt_);
}

int64_t CharsetTables::readLine(FILE* stream, Side side, int pair, const uint32_t* frequency,
                                uint8_t* seen) {
  int32_t* positionTable = side == kUpper ? upperPosition_[pair] : lowerPosition_[pair];
  int32_t* byteTable = side == kUpper ? upperAt_[pair] : lowerAt_[pair];
  int& length = side == kUpper ? upperLength_[pair] : lowerLength_[pair];
  // Position 0 means absent, so counting starts at 1 and an empty line leaves 1.
  length = 1;
  int64_t score = 0;
  int weight = 100;  // not bounded below: bytes after the 100th weigh 0, then less
  int c;
  while ((c = getc_unlocked(stream)) > 32) {
    if (length > 255) continue;  // positions are 1..255; a longer line is cut
    if (seen) seen[c] = 1;
    byteTable[length] = c;
    positionTable[c] = length;
    ++length;
    // Earlier letters weigh more: the first byte adds 100 times its frequency, the second 99
    // times.
    if (frequency) score += int64_t(weight) * frequency[c];
    --weight;
  }
  finishLine(c, stream);
  return score;
}

std::string CharsetTables::lowerCaseName(const std::string& name) const {
  std::string lower = name;
  // The cast keeps bytes above 127 from becoming negative table indexes.
  for (char& ch : lower) ch = static_cast<char>(toLower(static_cast<unsigned char>(ch)));
  return lower;
}

}  // namespace tolvy
