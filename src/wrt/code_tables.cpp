/*
 * Gives the word-code bytes consecutive indexes and writes word numbers as one to three of them.
 * build must run for the stream's charset pair and mode before writeCode, which only looks bytes
 * up. Letters taken out of the code bytes shorten the index table at its end, so build also
 * derives a limit on codable word numbers.
 */
#include "wrt/code_tables.h"

#include <cstring>

#include "wrt/wrt_mode.h"
#include "wrt/wrt_tokens.h"

namespace tolvy {

void CodeTables::build(const CharsetTables& charsets, int pair, int modeFlags) {
  std::memset(isCodeByte_, 0, sizeof isCodeByte_);
  std::memset(mustEscape_, 0, sizeof mustEscape_);
  std::memset(codeByteAt_, 0, sizeof codeByteAt_);
  std::memset(codeIndexOf_, 0, sizeof codeIndexOf_);
  for (int b = 128; b < 256; ++b) isCodeByte_[b] = 1;
  const bool dictionaryOn = modeFlags & kDictionaryOn;
  for (int b = 0; b < 256; ++b) {
    if (dictionaryOn && isCodeByte_[b] && charsets.lowerPosition(pair, b) != 0) isCodeByte_[b] = 0;
    if (dictionaryOn && isCodeByte_[b] && charsets.upperPosition(pair, b) != 0 &&
        !(modeFlags & kCaseFlags))
      isCodeByte_[b] = 0;
    mustEscape_[b] = (dictionaryOn && isCodeByte_[b]) || b == kEscape || b == kCrLf ||
                     b == kCapitalsEnd || b == kCapitalsWord || b == kCapitaliseNext ||
                     ((modeFlags & kPunctuationSpacing) && b == kRemovableSpace);
  }
  codeBytes_ = 0;
  codableLimit_ = kWordCapacity;
  if (!dictionaryOn) return;
  for (int b = 0; b < 256; ++b) {
    if (!isCodeByte_[b]) continue;
    // Indexes follow byte order without gaps: if 128 is a letter and 129 is not, 129 gets index 0.
    codeIndexOf_[b] = static_cast<uint8_t>(codeBytes_);
    codeByteAt_[codeBytes_] = static_cast<uint8_t>(b);
    ++codeBytes_;
  }
  // A code's highest byte index is its first; a word is codable when that
  // index has a byte.
  if (codeBytes_ < kCodeByteCount) {
    // With n code bytes, all in the first level, words 1 to n are codable, hence the limit n + 1.
    if (codeBytes_ <= kSecondLevelBase)
      codableLimit_ = codeBytes_ + 1;
    else if (codeBytes_ <= kThirdLevelBase)
      codableLimit_ = kSingleByteCodes + (codeBytes_ - kSecondLevelBase) * kSingleByteCodes + 1;
    else
      codableLimit_ = kTwoByteWordLimit + (codeBytes_ - kThirdLevelBase) * kTwoByteSpan + 1;
  }
}

// Needs 1 <= n < codableLimit(); a larger n can select an index past codeBytes_, where the table
// holds 0.
void CodeTables::writeCode(int n, FILE* out) const {
  const int k = n - 1;
  if (k < kSingleByteCodes) {
    putc_unlocked(codeByteAt_[k], out);
  } else if (k < kTwoByteWordLimit) {
    const int j = k - kSingleByteCodes;
    putc_unlocked(codeByteAt_[kSecondLevelBase + j / kSingleByteCodes], out);
    putc_unlocked(codeByteAt_[j % kSingleByteCodes], out);
  } else {
    const int j = k - kTwoByteWordLimit;
    // The leading byte picks a block of kTwoByteSpan words; the remainder is split as in the
    // two-byte case.
    putc_unlocked(codeByteAt_[kThirdLevelBase + j / kTwoByteSpan], out);
    putc_unlocked(codeByteAt_[kSecondLevelBase + (j % kTwoByteSpan) / kSingleByteCodes], out);
    putc_unlocked(codeByteAt_[j % kSingleByteCodes], out);
  }
}

}  // namespace tolvy
