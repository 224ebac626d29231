// Dictionary files, the word tables and the word codes.
//
// A word's number is its position among the distinct words loaded (short
// list first, then the general dictionary), and the number alone fixes its
// code; both sides of the transform load the same files the same way, so
// every rule here, down to which of two colliding words keeps a hash slot,
// is part of the stream format.
#include <cstring>
#include <new>

#include "wrt/wrt_engine.h"
#include "wrt/wrt_tokens.h"

namespace tolvy {

namespace {

// 2^21 slots, each 0 (empty) or a word number: about 48 slots per word of
// capacity, so three probes nearly always suffice.
uint32_t wordHashTable[1u << kHashBits];

constexpr int kMaxWordLength = 255;  // wordLength holds one byte

// Skips line 1: bytes while they are 32 or above, then the ending byte, and
// one more if the ending byte is CR.
void skipLine(FILE* f) {
  int c;
  do c = getc_unlocked(f);
  while (c >= 32);
  if (c == 13) getc_unlocked(f);
}

long fileSize(FILE* f) {
  long here = std::ftell(f);
  if (std::fseek(f, 0, SEEK_END) != 0) return 0;
  long size = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return size < 0 ? 0 : size;
}

}  // namespace

uint32_t WrtEngine::dictionaryHash(const uint8_t* bytes, int length) {
  uint32_t h = 0;
  for (int i = 0; i < length; ++i) h = h * 23 + bytes[i];
  return h & kHashMask;
}

void WrtEngine::clearCharsetTables() {
  std::memset(upperPosition, 0, sizeof upperPosition);
  std::memset(lowerPosition, 0, sizeof lowerPosition);
  std::memset(upperAt, 0, sizeof upperAt);
  std::memset(lowerAt, 0, sizeof lowerAt);
}

void WrtEngine::freeWordTables() {
  wordArena.reset();
  wordArenaSize = 0;
  wordText.reset();
  wordLength.reset();
}

int64_t WrtEngine::readCharsetLine(FILE* stream, int& lengthCounter, int32_t* positionTable,
                                   int32_t* byteTable, uint8_t* seenTable) {
  int64_t score = 0;
  int weight = 100;  // not bounded below: bytes after the 100th weigh 0, then less
  int c;
  while ((c = getc_unlocked(stream)) > 32) {
    if (lengthCounter > 255) continue;  // positions are 1..255; a longer line is cut
    if (seenTable) seenTable[c] = 1;
    byteTable[lengthCounter] = c;
    positionTable[c] = lengthCounter;
    ++lengthCounter;
    score += int64_t(weight) * byteFrequency[c];
    --weight;
  }
  if (c == 13) getc_unlocked(stream);
  return score;
}

bool WrtEngine::checkCharsets(const char* name, FILE* file) {
  if (upperLength[0] != lowerLength[0]) {
    failedDictionary = name;
    std::printf("Bad the first charset in %s (the 2nd and the 3rd line length are different)\n",
                name);
    std::fclose(file);
    return false;
  }
  const int c = charsetIndex;
  if (upperLength[c] != lowerLength[c] || lowerLength[c] != lowerLength[0]) {
    failedDictionary = name;
    std::printf("Bad the second charset in %s (the %dth and the %dth line length are different)\n",
                name, 2 * c + 2, 2 * c + 3);
    std::fclose(file);
    return false;
  }
  return true;
}

bool WrtEngine::loadDictionaries(const char* generalName, const char* shortListName,
                                 bool chooseCharset) {
  freeWordTables();
  nextWordNumber = 0;
  std::memset(wordHashTable, 0, sizeof wordHashTable);
  clearCharsetTables();

  if (!generalName && !shortListName) {
    buildCodeTables();
    return true;
  }
  if (!generalName) {  // a short list alone takes the general file's place
    generalName = shortListName;
    shortListName = nullptr;
  }
  if (!(modeFlags & kDictionaryOn)) {
    buildCodeTables();
    return true;
  }

  FILE* general = openDictionary(generalName);
  if (!general) {
    failedDictionary = generalName;
    std::printf("Can't open dictionary %s\n", generalName);
    return false;
  }
  const long generalSize = fileSize(general);
  skipLine(general);
  int64_t scores[6];
  for (int i = 0; i < 6; ++i) {
    upperLength[i] = 1;
    scores[i] = readCharsetLine(general, upperLength[i], upperPosition[i], upperAt[i], nullptr);
    lowerLength[i] = 1;
    scores[i] += readCharsetLine(general, lowerLength[i], lowerPosition[i], lowerAt[i], nullptr);
  }
  if (chooseCharset) {
    charsetIndex = 0;
    for (int i = 1; i < 5; ++i)
      if (scores[i] > scores[charsetIndex]) charsetIndex = i;
    if (scores[charsetIndex] == 0 && lowerLength[5] > 1) charsetIndex = 5;
  }
  if (!checkCharsets(generalName, general)) return false;

  FILE* shortList = nullptr;
  long shortSize = 0;
  if (shortListName) {
    shortList = openDictionary(shortListName);
    if (!shortList) {
      failedDictionary = shortListName;
      std::printf("Can't open dictionary %s\n", shortListName);
      std::fclose(general);
      return false;
    }
    shortSize = fileSize(shortList);
  }

  // Every stored word takes a slot of 4*floor(length/4)+4 <= 4*(length+1)
  // bytes and consumed length+1 bytes or more of its file, so four times
  // the files' sizes holds all words, however short the lines.
  wordArenaSize = 4 * (size_t(generalSize) + size_t(shortSize)) + 8;
  wordArena.reset(new (std::nothrow) uint8_t[wordArenaSize]());
  nextWordNumber = 1;
  if (!wordArena) {
    wordArenaSize = 0;
    nextWordNumber = 0;
    if (shortList) std::fclose(shortList);
    std::fclose(general);
    buildCodeTables();
    return true;
  }

  size_t position = 0;
  if (shortList) {
    skipLine(shortList);
    for (int i = 0; i < 6; ++i) {
      // The short list's pairs replace the general file's outright.
      std::memset(upperPosition[i], 0, sizeof upperPosition[i]);
      std::memset(lowerPosition[i], 0, sizeof lowerPosition[i]);
      std::memset(upperAt[i], 0, sizeof upperAt[i]);
      std::memset(lowerAt[i], 0, sizeof lowerAt[i]);
      upperLength[i] = 1;
      readCharsetLine(shortList, upperLength[i], upperPosition[i], upperAt[i], nullptr);
      lowerLength[i] = 1;
      readCharsetLine(shortList, lowerLength[i], lowerPosition[i], lowerAt[i], nullptr);
    }
    if (!checkCharsets(shortListName, shortList)) {
      std::fclose(general);
      return false;
    }
    buildCodeTables();
    if (!wordText || !wordLength) {
      failedDictionary = shortListName;
      std::fclose(shortList);
      std::fclose(general);
      return false;
    }
    position = readWords(shortList, 0, kWordCapacity);
    std::fclose(shortList);
  } else {
    buildCodeTables();
    if (!wordText || !wordLength) {
      failedDictionary = generalName;
      std::fclose(general);
      return false;
    }
  }
  readWords(general, position, kWordCapacity);

  // A file coded with pair 5 uses no letter mapping at all once its words
  // are transliterated. Both sides clear the tables, so that the decoder
  // sees the letters exactly as the encoder saw them.
  if (charsetIndex == 5) {
    clearCharsetTables();
  }
  std::fclose(general);
  return true;
}

void WrtEngine::buildCodeTables() {
  std::memset(isCodeByte, 0, sizeof isCodeByte);
  std::memset(mustEscape, 0, sizeof mustEscape);
  std::memset(codeByteAt, 0, sizeof codeByteAt);
  std::memset(codeIndexOf, 0, sizeof codeIndexOf);
  for (int b = 128; b < 256; ++b) isCodeByte[b] = 1;
  const bool dictionaryOn = modeFlags & kDictionaryOn;
  for (int b = 0; b < 256; ++b) {
    if (dictionaryOn && isCodeByte[b] && lowerPosition[charsetIndex][b] != 0) isCodeByte[b] = 0;
    if (dictionaryOn && isCodeByte[b] && upperPosition[charsetIndex][b] != 0 &&
        !(modeFlags & kCaseFlags))
      isCodeByte[b] = 0;
    mustEscape[b] = (dictionaryOn && isCodeByte[b]) || b == kEscape || b == kCrLf ||
                    b == kCapitalsEnd || b == kCapitalsWord || b == kCapitaliseNext ||
                    ((modeFlags & kPunctuationSpacing) && b == kRemovableSpace);
  }
  codeBytes = 0;
  codableLimit = kWordCapacity;
  if (!dictionaryOn) return;
  for (int b = 0; b < 256; ++b) {
    if (!isCodeByte[b]) continue;
    codeIndexOf[b] = static_cast<uint8_t>(codeBytes);
    codeByteAt[codeBytes] = static_cast<uint8_t>(b);
    ++codeBytes;
  }
  // A code's highest byte index is its first; a word is codable when that
  // index has a byte.
  if (codeBytes < kCodeByteCount) {
    if (codeBytes <= kSecondLevelBase)
      codableLimit = codeBytes + 1;
    else if (codeBytes <= kThirdLevelBase)
      codableLimit = kSingleByteCodes + (codeBytes - kSecondLevelBase) * kSingleByteCodes + 1;
    else
      codableLimit = kTwoByteWordLimit + (codeBytes - kThirdLevelBase) * kTwoByteSpan + 1;
  }
  wordText.reset(new (std::nothrow) const uint8_t*[kWordCapacity + 1]());
  wordLength.reset(new (std::nothrow) uint8_t[kWordCapacity + 1]());
}

bool WrtEngine::matchesSlot(uint32_t slot, const uint8_t* bytes, int length) const {
  const uint32_t n = wordHashTable[slot];
  return wordLength[n] == length && std::memcmp(wordText[n], bytes, length) == 0;
}

size_t WrtEngine::readWords(FILE* stream, size_t position, int maxCount) {
  const int limit = maxCount + nextWordNumber;
  uint8_t word[kMaxWordLength + 1];
  while (!std::feof(stream)) {
    int length = 0;
    bool tooLong = false;
    int c;
    while ((c = getc_unlocked(stream)) > 32) {
      if (charsetIndex == 5) {
        if (int p = lowerPosition[0][c]) c = lowerAt[5][p];
      }
      if (length < kMaxWordLength)
        word[length++] = static_cast<uint8_t>(c);
      else
        tooLong = true;
    }
    if (c == EOF) break;  // a line not ended before the end of the file
    if (c == 13) getc_unlocked(stream);
    // A word longer than its one-byte length can hold takes no number.
    if (tooLong) continue;
    if (position + size_t(length) + 4 > wordArenaSize) break;  // cannot happen: arena sized for all
    uint8_t* slot = wordArena.get() + position;
    std::memcpy(slot, word, length);
    slot[length] = 0;
    const int n = nextWordNumber;
    wordLength[n] = static_cast<uint8_t>(length);
    wordText[n] = slot;
    position += 4 * (length / 4) + 4;

    const uint32_t h = dictionaryHash(word, length);
    const uint32_t s1 = probe1(h, length);
    if (wordHashTable[s1] == 0) {
      wordHashTable[s1] = n;
      ++nextWordNumber;
    } else if (!matchesSlot(s1, word, length)) {
      const uint32_t s2 = probe2(h, length);
      if (wordHashTable[s2] == 0) {
        wordHashTable[s2] = n;
        ++nextWordNumber;
      } else if (!matchesSlot(s2, word, length)) {
        const uint32_t s3 = probe3(h, length);
        if (wordHashTable[s3] == 0) {
          wordHashTable[s3] = n;
          ++nextWordNumber;
        }  // an occupied third slot drops the word like a duplicate
      }
    }
    // The word just numbered at the cap stays in the tables but is not
    // counted, so at most 43,599 words are coded.
    if (nextWordNumber > kWordCapacity || nextWordNumber >= limit) {
      --nextWordNumber;
      break;
    }
  }
  return position;
}

int WrtEngine::findWord(const uint8_t* bytes, int length, uint32_t hash) const {
  if (nextWordNumber <= 0 || !wordLength) return -1;
  int found = -1;
  const uint32_t s1 = probe1(hash, length);
  if (wordHashTable[s1] == 0) return -1;
  if (matchesSlot(s1, bytes, length)) {
    found = int(wordHashTable[s1]);
  } else {
    const uint32_t s2 = probe2(hash, length);
    if (wordHashTable[s2] == 0) return -1;
    if (matchesSlot(s2, bytes, length)) {
      found = int(wordHashTable[s2]);
    } else {
      const uint32_t s3 = probe3(hash, length);
      if (wordHashTable[s3] != 0 && matchesSlot(s3, bytes, length)) found = int(wordHashTable[s3]);
    }
  }
  if (found >= kWordCapacity || found >= codableLimit) return -1;
  return found;
}

void WrtEngine::writeWordCode(int n, FILE* out) const {
  const int k = n - 1;
  if (k < kSingleByteCodes) {
    putc_unlocked(codeByteAt[k], out);
  } else if (k < kTwoByteWordLimit) {
    const int j = k - kSingleByteCodes;
    putc_unlocked(codeByteAt[kSecondLevelBase + j / kSingleByteCodes], out);
    putc_unlocked(codeByteAt[j % kSingleByteCodes], out);
  } else {
    const int j = k - kTwoByteWordLimit;
    putc_unlocked(codeByteAt[kThirdLevelBase + j / kTwoByteSpan], out);
    putc_unlocked(codeByteAt[kSecondLevelBase + (j % kTwoByteSpan) / kSingleByteCodes], out);
    putc_unlocked(codeByteAt[j % kSingleByteCodes], out);
  }
}

}  // namespace tolvy
