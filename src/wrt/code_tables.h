// Which bytes are word-code bytes and which must be escaped, for the mode
// and charset pair of the current stream, and the writing of word codes.
#pragma once
#include <cstdint>
#include <cstdio>

#include "wrt/charset_tables.h"
#include "wrt/word_codes.h"

namespace tolvy {

class CodeTables {
 public:
  // Bytes 128..255 are code bytes, less the letters of the pair (and its
  // capitals too without case flags) when the dictionary is on. Tokens,
  // and code bytes when the dictionary is on, must be escaped.
  void build(const CharsetTables& charsets, int pair, int modeFlags);

  bool isCodeByte(int b) const { return isCodeByte_[b]; }
  bool mustEscape(int b) const { return mustEscape_[b]; }
  const uint8_t* escapeTable() const { return mustEscape_; }
  const uint8_t* codeByteTable() const { return isCodeByte_; }
  // The k-th code byte, and the index k of a code byte.
  int codeByteAt(int k) const { return codeByteAt_[k]; }
  int indexOf(int b) const { return codeIndexOf_[b]; }
  int count() const { return codeBytes_; }
  // Word numbers below this have a code whose bytes all exist: when
  // letters take code bytes away, the words whose first code byte would
  // be missing are written literally instead.
  int codableLimit() const { return codableLimit_; }

  void writeCode(int wordNumber, FILE* out) const;

 private:
  uint8_t isCodeByte_[256] = {};
  uint8_t mustEscape_[256] = {};
  uint8_t codeByteAt_[256] = {};
  uint8_t codeIndexOf_[256] = {};
  int codeBytes_ = 0;  // <= 128
  int codableLimit_ = kWordCapacity;
};

}  // namespace tolvy
