#include "wrt/wrt_encoder.h"

#include <unistd.h>  // ftruncate

#include <cstring>

#include "wrt/ascii_case.h"
#include "wrt/file_bytes.h"
#include "wrt/wrt_mode.h"
#include "wrt/wrt_tokens.h"

namespace tolvy {

namespace {

constexpr int kWordBufferLength = 1024;  // a word is emitted in pieces of 1,023 bytes
constexpr int kRestart = -2;             // read result: the UTF-8 reading must be undone

}  // namespace

void WrtEncoder::writeLiteral(const uint8_t* bytes, int length, FILE* out) const {
  const int pair = dictionary_.charsetIndex();
  if (pair == 0) {
    std::fwrite(bytes, 1, size_t(length), out);
    return;
  }
  // Back from pair 0's letters to the file's code page.
  const CharsetTables& charsets = dictionary_.charsets();
  for (int i = 0; i < length; ++i) putc_unlocked(charsets.toPair(bytes[i], pair), out);
}

void WrtEncoder::emitWord(const uint8_t* source, int length, int caseState, FILE* out) {
  if (length == 0) return;
  const int modeFlags = mode_.modeFlags;
  const CharsetTables& charsets = dictionary_.charsets();
  if (caseState != 0 && !(modeFlags & kCaseFlags)) caseState = 0;  // capitals stay in the word
  uint8_t word[kWordBufferLength];
  std::memcpy(word, source, size_t(length));
  int flag = -1;
  if (caseState == 1) {
    flag = kCapitaliseNext;
    word[0] = static_cast<uint8_t>(charsets.toLower(word[0]));
  } else if (caseState == 2) {
    flag = kCapitalsWord;
    for (int i = 0; i < length; ++i) word[i] = static_cast<uint8_t>(charsets.toLower(word[i]));
  }
  auto writeFlag = [&]() {
    if (flag >= 0) putc_unlocked(flag, out);
  };
  if (!(modeFlags & kDictionaryOn)) {
    writeFlag();
    writeLiteral(word, length, out);
    return;
  }
  const int exact = dictionary_.findWord(word, length, WordTable::hash(word, length));
  if (exact >= 0) {
    writeFlag();
    dictionary_.writeWordCode(exact, out);
    return;
  }
  const int shortest = mode_.partialMinimum + 1;  // 6: shorter pieces do not pay
  if ((modeFlags & kPartialMatch) && length >= shortest + 1) {
    // Longest prefix: the hash is extended byte by byte.
    int prefixWord = -1, prefixLength = 0;
    uint32_t h = 0;
    for (int k = 1; k < length; ++k) {
      h = h * 23 + word[k - 1];
      if (k < shortest) continue;
      const int w = dictionary_.findWord(word, k, h & kHashMask);
      if (w >= 0) {
        prefixWord = w;
        prefixLength = k;
      }
    }
    if (prefixWord >= 0) {
      writeFlag();
      dictionary_.writeWordCode(prefixWord, out);
      writeLiteral(word + prefixLength, length - prefixLength, out);
      return;
    }
    // Longest suffix: each candidate is hashed anew.
    for (int k = length - 1; k >= shortest; --k) {
      const uint8_t* tail = word + (length - k);
      const int w = dictionary_.findWord(tail, k, WordTable::hash(tail, k));
      if (w >= 0) {
        writeFlag();
        writeLiteral(word, length - k, out);
        dictionary_.writeWordCode(w, out);
        return;
      }
    }
  }
  writeFlag();
  writeLiteral(word, length, out);
}

WrtEncoder::BodyEnd WrtEncoder::encodeBody(FILE* input, FILE* out, int size, long outputStart) {
  int& modeFlags = mode_.modeFlags;
  const int pair = dictionary_.charsetIndex();
  const CharsetTables& charsets = dictionary_.charsets();
  const int32_t* const lowerPosition = charsets.lowerPositions(pair);
  const int32_t* const upperPosition = charsets.upperPositions(pair);
  const int32_t* const lowerAt0 = charsets.lowerBytes(0);
  const int32_t* const upperAt0 = charsets.upperBytes(0);
  const uint8_t* const mustEscape = dictionary_.codes().escapeTable();
  uint8_t word[kWordBufferLength];
  int wordLength = 0;
  int caseState = 0;
  int previous = 0;       // the previous byte handled (a letter as appended)
  int64_t readCount = 0;  // reads after the first, the end-of-file read included
  int64_t consumed = 0;   // input bytes taken, at most size
  bool restart = false;
  bool abandoned = false;

  // The file's bytes end at its listed size: a file that has grown since
  // (or a device that never ends) is not read further.
  auto rawByte = [&]() -> int {
    if (consumed >= size) return EOF;
    const int c = getc_unlocked(input);
    if (c == EOF) {
      abandoned = true;  // shorter than listed: the stream could not give size bytes
      return EOF;
    }
    // A stream too long for its 32-bit length is of no use; checked every
    // 64 KiB of input, so little is written in vain.
    if ((++consumed & 0xFFFF) == 0 && std::ftell(out) - outputStart > maxStreamLength_)
      abandoned = true;
    return c;
  };
  // One input byte; with utf8Latin1 a C2/C3 pair reads as one byte
  // 128..255. Any other high byte breaks the assumption: the flag is
  // cleared and the stream must be written afresh.
  auto readByte = [&]() -> int {
    int c = rawByte();
    ++readCount;
    if (c > 127 && (modeFlags & kUtf8Latin1)) {
      if (c == 0xC2 || c == 0xC3) {
        int m = rawByte();
        if (m >= 0x80 && m <= 0xBF) return (c - 0xC2) * 64 + m;
      }
      modeFlags &= ~kUtf8Latin1;
      restart = true;
      return kRestart;
    }
    return c;
  };
  auto emitCollected = [&]() {
    emitWord(word, wordLength, caseState, out);
    wordLength = 0;
  };
  // A capitals word cut at the buffer's end leaves the decoder in capitals;
  // a lower-case letter right after the cut must end them with a 12 as it
  // would after a whole capitals word.
  bool capitalsCut = false;
  auto append = [&](int c) {
    word[wordLength++] = static_cast<uint8_t>(c);
    if (wordLength == kWordBufferLength - 1) {
      const bool capitals = caseState == 2;
      emitCollected();
      capitalsCut = capitals;
    }
  };

  int c = readByte();
  readCount = 0;  // the first byte is not counted
  for (;;) {
    if (abandoned) return BodyEnd::kAbandoned;
    if (restart) return BodyEnd::kRestart;
    if (corruptSeen_) return BodyEnd::kComplete;
    if (c == EOF) {
      emitCollected();
      return BodyEnd::kComplete;
    }
    const bool afterCapitalsCut = capitalsCut;
    capitalsCut = false;
    if (mustEscape[c]) {
      emitCollected();
      putc_unlocked(kEscape, out);
      putc_unlocked(c, out);
      previous = c;
      c = readByte();
      continue;
    }
    const int lowerP = lowerPosition[c];
    if (isAsciiLower(c) || lowerP) {
      if (pair > 0 && lowerP) c = lowerAt0[lowerP];
      if (wordLength == 0) {
        if (afterCapitalsCut && (modeFlags & kCaseFlags)) putc_unlocked(kCapitalsEnd, out);
        caseState = 0;
      } else if (caseState == 2) {  // capitals followed directly by a lower-case letter
        emitCollected();
        if (modeFlags & kCaseFlags) putc_unlocked(kCapitalsEnd, out);
        caseState = 0;
      }
      append(c);
      previous = c;
      c = readByte();
      continue;
    }
    const int upperP = upperPosition[c];
    if (isAsciiUpper(c) || upperP) {
      if (pair > 0 && upperP) c = upperAt0[upperP];
      if (wordLength == 0) {
        caseState = 1;
      } else if (caseState == 1) {
        if (wordLength == 1) {
          caseState = 2;
        } else {
          emitCollected();
          caseState = 1;
        }
      } else if (caseState == 0) {
        emitCollected();
        caseState = 1;
      }
      append(c);
      previous = c;
      c = readByte();
      continue;
    }
    emitCollected();
    const int next = readByte();
    if ((modeFlags & kPunctuationSpacing) && c > 32) {
      if (isAsciiLetter(previous) && readCount < size) {
        putc_unlocked(32, out);
        putc_unlocked(kRemovableSpace, out);
        putc_unlocked(c, out);
      } else if (isAsciiLower(next)) {
        putc_unlocked(c, out);
        putc_unlocked(kCapitalsEnd, out);
        putc_unlocked(32, out);
      } else {
        putc_unlocked(c, out);
      }
    } else {
      putc_unlocked(c, out);
    }
    previous = c;
    c = next;
  }
}

void WrtEncoder::encode(FILE* input, FILE* output, int size) {
  dictionary_.setCharsetIndex(0);
  const std::string prefix = place_.prefix();
  const std::vector<std::string>& names = detection_.names();
  const std::vector<std::string>& files = detection_.files();
  int& modeFlags = mode_.modeFlags;
  int& dictionarySuffixLength = mode_.dictionarySuffixLength;
  int& shortDictionarySuffixLength = mode_.shortDictionarySuffixLength;
  const int chosenDictionary = mode_.chosenDictionary;
  const int chosenShortDictionary = mode_.chosenShortDictionary;
  const bool dictionaryOn = modeFlags & kDictionaryOn;
  std::string generalPath, shortPath, generalSuffix, shortSuffix;
  if (dictionaryOn && dictionarySuffixLength > 0 && chosenDictionary >= 0 &&
      chosenDictionary < int(names.size())) {
    generalPath = prefix + files[size_t(chosenDictionary)];
    generalSuffix = names[size_t(chosenDictionary)].substr(kDictionaryPrefixLength,
                                                           size_t(dictionarySuffixLength));
  } else {
    dictionarySuffixLength = 0;
  }
  if (dictionaryOn && shortDictionarySuffixLength > 0 && chosenShortDictionary >= 0 &&
      chosenShortDictionary < int(names.size())) {
    shortPath = prefix + files[size_t(chosenShortDictionary)];
    shortSuffix = names[size_t(chosenShortDictionary)].substr(kShortListPrefixLength,
                                                              size_t(shortDictionarySuffixLength));
  } else {
    shortDictionarySuffixLength = 0;
  }

  const long inputStart = std::ftell(input);
  const long outputStart = std::ftell(output);
  bool truncated = false;  // the file may hold more than the stream
  bool complete = true;
  for (;;) {
    putBigEndian32(0, output);  // N, written at the end
    const int h1 = ((modeFlags & kPairCodes) ? kH1PairCodes : 0) |
                   ((modeFlags & kDictionaryOn) ? kH1DictionaryOn : 0) |
                   ((modeFlags & kPunctuationSpacing) ? kH1PunctuationSpacing : 0) |
                   ((modeFlags & kTextMode) ? kH1TextMode : 0) |
                   ((modeFlags & kLineStartSpace) ? kH1LineStartSpace : 0) | kH1LowBits;
    const int h2 = ((modeFlags & kCaseFlags) ? kH2CaseFlags : 0) |
                   ((modeFlags & kUtf8Latin1) ? kH2Utf8Latin1 : 0);
    putc_unlocked(h1, output);
    putc_unlocked(h2, output);
    if (!dictionary_.load(place_, dictionarySuffixLength > 0 ? generalPath.c_str() : nullptr,
                          shortDictionarySuffixLength > 0 ? shortPath.c_str() : nullptr, modeFlags,
                          detection_.byteFrequency())) {
      complete = false;  // the stream ends after H2; verification rejects it
      break;
    }
    if (modeFlags & kDictionaryOn) {
      putc_unlocked(dictionary_.charsetIndex(), output);
      putc_unlocked(shortDictionarySuffixLength, output);
      std::fwrite(shortSuffix.data(), 1, shortSuffix.size(), output);
      putc_unlocked(dictionarySuffixLength, output);
      std::fwrite(generalSuffix.data(), 1, generalSuffix.size(), output);
    }
    BodyEnd end = encodeBody(input, output, size, outputStart);
    if (end == BodyEnd::kComplete && std::ftell(output) - outputStart + 4 > maxStreamLength_)
      end = BodyEnd::kAbandoned;
    if (end == BodyEnd::kAbandoned) {
      std::fseek(output, outputStart + 6, SEEK_SET);  // the stream ends after H2
      truncated = true;
      complete = false;
      break;
    }
    if (end == BodyEnd::kComplete) break;
    // utf8Latin1 is now clear: everything is written afresh with the new H2.
    truncated = true;
    std::fseek(output, outputStart, SEEK_SET);
    std::fseek(input, inputStart, SEEK_SET);
  }
  if (complete) {
    putBigEndian32(0, output);  // trailer
    const long end = std::ftell(output);
    std::fseek(output, outputStart, SEEK_SET);
    putBigEndian32(uint32_t(end - outputStart), output);
    std::fseek(output, end, SEEK_SET);
  }
  if (truncated) {
    // The stream written afresh (or cut after H2) can be shorter than what
    // was written before; the file must not keep the old tail.
    const long end = std::ftell(output);
    std::fflush(output);
    const int fd = fileno(output);
    if (fd >= 0 && ftruncate(fd, end) != 0) {
      // A file that cannot be cut still holds the complete stream up to
      // end, and N (or the position) tells where it stops.
    }
  }
}

}  // namespace tolvy
