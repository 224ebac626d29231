// Text detection: which dictionaries a file uses and which WRT features pay.
//
// The first 250 words of every dictionary file beside the program (its most
// frequent words, by the files' convention) are the detection words. A file
// is sampled in five chunks of 10,240 bytes spread over it (or whole when
// smaller); the sample's words are looked up, and the dictionary whose words
// occur most often wins. The sample's byte statistics then decide the mode
// flags. The thresholds below are tuned constants; the detection runs at
// compression only and its results are recorded in every stream, so they
// can change without breaking archives.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "wrt/ascii_case.h"
#include "wrt/builtin_dictionary.h"
#include "wrt/wrt_engine.h"

namespace tolvy {

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

namespace {

constexpr char kDictionaryPrefix[] = "temp_QEMT_dict";        // 14 bytes
constexpr char kShortListPrefix[] = "temp_qemt_dict_sh";      // 17 bytes, lower-cased
constexpr int kGeneralNameOverhead = 14 + 4;                  // prefix and ".dic"
constexpr int kShortNameOverhead = 17 + 4;
constexpr int kDetectionBlock = 1500;  // detection numbers per dictionary
constexpr int kDetectionWordsPerFile = 250;
constexpr int kMaxDictionaries = 255;

bool isShortListName(const std::string& lowerName) {
  return lowerName.compare(0, sizeof kShortListPrefix - 1, kShortListPrefix) == 0;
}

bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Skips a line: bytes while 32 or above, the ending byte, and one more when
// that is CR.
void skipDictionaryLine(FILE* f) {
  int c;
  do c = getc_unlocked(f);
  while (c >= 32);
  if (c == 13) getc_unlocked(f);
}

}  // namespace

void WrtEngine::scanDictionaries(const std::string& directory) {
  std::memset(dictionaryLetters, 0, sizeof dictionaryLetters);
  detectionWords.clear();
  dictionaryNames.clear();
  dictionaryFiles.clear();
  totalHits = 0;
  int wordCount = 0;

  std::vector<std::string> found = platform::findFiles(directory, kDictionaryPrefix, ".dic");
  // The built-in dictionary is always available under its name, also when
  // the program's directory holds no copy of it.
  if (directory == dictionaryPrefix() && builtInDictionarySize() > 0 &&
      std::none_of(found.begin(), found.end(), [](const std::string& name) {
        return equalsIgnoreCase(name, kBuiltInDictionaryName);
      })) {
    found.insert(std::lower_bound(found.begin(), found.end(), kBuiltInDictionaryName),
                 kBuiltInDictionaryName);
  }

  for (const std::string& name : found) {
    if (int(dictionaryNames.size()) >= kMaxDictionaries) break;  // the excess is ignored
    // Streams record names lower-cased and the decoder finds its file
    // ignoring case; of names that differ only in case, the first that
    // opens stands for all.
    if (std::any_of(dictionaryFiles.begin(), dictionaryFiles.end(),
                    [&](const std::string& kept) { return equalsIgnoreCase(kept, name); }))
      continue;
    FILE* f = openDictionary(directory + name);
    if (!f) continue;
    dictionaryNames.push_back(lowerCaseName(name));
    dictionaryFiles.push_back(name);

    int running = wordCount;
    std::memset(lowerPosition, 0, sizeof lowerPosition);
    std::memset(lowerAt, 0, sizeof lowerAt);
    skipDictionaryLine(f);
    for (int i = 0; i < 6; ++i) {
      skipDictionaryLine(f);
      lowerLength[i] = 1;
      readCharsetLine(f, lowerLength[i], lowerPosition[i], lowerAt[i], dictionaryLetters);
    }

    for (;;) {
      std::string word;
      int c;
      while ((c = getc_unlocked(f)) >= 32) word += static_cast<char>(c);  // spaces stay
      if (c == EOF) break;
      if (c == 13) getc_unlocked(f);
      detectionWords.emplace(word, running++);
      // The same word in the other code pages, numbered in this file's block.
      bool hasLetter = false;
      for (unsigned char b : word) hasLetter |= lowerPosition[0][b] > 0;
      if (hasLetter) {
        for (int k = 1; k <= 4; ++k) {
          if (lowerLength[k] <= 1) continue;
          std::string variant = word;
          for (char& ch : variant) {
            unsigned char b = static_cast<unsigned char>(ch);
            if (int p = lowerPosition[0][b]) ch = static_cast<char>(lowerAt[k][p]);
          }
          detectionWords.emplace(variant, running++);
        }
      }
      if (++wordCount % kDetectionWordsPerFile == 0) break;
    }
    if (wordCount % kDetectionBlock != 0) wordCount += kDetectionBlock - wordCount % kDetectionBlock;
    std::fclose(f);
  }
}

int WrtEngine::detectText(FILE* file) {
  std::memset(byteFrequency, 0, sizeof byteFrequency);
  std::memset(dictionaryHits, 0, sizeof dictionaryHits);
  int distanceCount[1024] = {};
  int64_t lastPosition[256] = {};
  if (detectionWords.empty()) scanDictionaries(dictionaryPrefix());

  std::fseek(file, 0, SEEK_END);
  const int64_t size = std::max<int64_t>(0, std::ftell(file));
  int64_t chunkLength = 10240, chunks = 5;
  if (chunkLength * chunks > size) {
    chunkLength = size;
    chunks = 1;
  }
  int64_t sampled = chunkLength * chunks;

  bool highByteSeen = false;
  int previous = 0;
  uint8_t word[1024];
  int wordLength = 0;
  int64_t nonText = 0, markup = 0, punctuationAfterLetter = 0, punctuationAfterOther = 0;
  int bestDistance = 0, bestDistanceCount = 0;

  auto countWord = [&]() {
    if (wordLength == 0) return;
    auto range = detectionWords.equal_range(
        std::string(reinterpret_cast<const char*>(word), size_t(wordLength)));
    for (auto it = range.first; it != range.second; ++it) {
      const int dictionary = it->second / kDetectionBlock;
      if (dictionary < kMaxDictionaries) ++dictionaryHits[dictionary];
      ++totalHits;
    }
    wordLength = 0;
  };

  for (int64_t j = 0; chunkLength > 0 && j < chunks; ++j) {
    const int64_t start = j * (size / chunks);
    std::fseek(file, long(start), SEEK_SET);
    // The chunk's first byte has position start + 1. Every byte read counts,
    // except the second byte of a UTF-8 pair.
    int64_t position = start;
    auto readByte = [&]() {
      int c = getc_unlocked(file);
      if (c != EOF) ++position;
      return c;
    };
    for (int64_t i = 0; i < chunkLength; ++i) {
      int n = readByte();
      if (n == EOF) break;
      if (n > 127) {
        highByteSeen = true;
        if (modeFlags & kUtf8Latin1) {
          if (n == 0xC2 || n == 0xC3) {
            int m = getc_unlocked(file);
            if (m >= 0x80 && m <= 0xBF) {
              n = (n - 0xC2) * 64 + m;  // 128..255
            } else {
              modeFlags &= ~kUtf8Latin1;
              if (m != EOF) ++position;
            }
          } else {
            modeFlags &= ~kUtf8Latin1;
          }
        }
      }
      ++byteFrequency[n];
      if (n != previous) {
        const int64_t d = position - lastPosition[n];
        lastPosition[n] = position;
        // Look-ahead bytes can carry a chunk past the next chunk's start,
        // so a distance can be negative; such a distance is no repeat.
        if (d >= 0 && d < 1024 && ++distanceCount[d] > bestDistanceCount) {
          bestDistanceCount = distanceCount[d];
          bestDistance = int(d);
        }
      }
      if ((n < 32 && n != 9 && n != 10 && n != 13) || (n > 127 && !dictionaryLetters[n]))
        ++nonText;
      if (n == '<' || n == '>') ++markup;
      if (dictionaryLetters[n] || isAsciiLetter(n)) {
        n = lowerLetter(n);
        word[wordLength++] = static_cast<uint8_t>(n);
        if (wordLength == 1023) countWord();
        previous = n;
        continue;
      }
      countWord();
      if (n == 13) n = readByte();
      if (n == 10) {
        if (readByte() == 32) readByte();  // a line's first space is not examined
        previous = 10;
      } else if (n > 32) {
        if (isAsciiLetter(previous))
          ++punctuationAfterLetter;
        else
          ++punctuationAfterOther;
        previous = n;
      } else {
        previous = n;
      }
    }
  }
  std::fseek(file, 0, SEEK_SET);
  if (!highByteSeen) modeFlags &= ~kUtf8Latin1;

  const int64_t q = sampled / 25;
  const int64_t markupFactor = (markup > q && q > 0) ? markup / q + 1 : 1;

  // Choosing the dictionaries: the general one with the most hits and the
  // short list with the most weighted hits (the previous file's short list
  // weighs 1.5), the earliest on ties. Comparing the counts directly equals
  // comparing their shares of the general or short-list total.
  int a = -1, b = -1;
  int64_t bestShort = 0;
  for (size_t i = 0; i < dictionaryNames.size(); ++i) {
    const int hits = dictionaryHits[i];
    if (hits <= 0) continue;
    if (isShortListName(dictionaryNames[i])) {
      const int64_t weighted = int64_t(hits) * (int(i) == previousShortDictionary ? 150 : 100);
      if (weighted > bestShort) {
        bestShort = weighted;
        b = int(i);
      }
    } else if (a < 0 || hits > dictionaryHits[a]) {
      a = int(i);
    }
  }
  if (b >= 0 && (dictionaryHits[b] < sampled / (markupFactor * 82) || dictionaryHits[b] < 10))
    b = -1;
  if (b >= 0 && a >= 0 && dictionaryHits[a] >= dictionaryHits[b]) b = -1;
  previousShortDictionary = b;
  chosenDictionary = a;
  chosenShortDictionary = b;
  totalHits = (a >= 0 ? dictionaryHits[a] : 0) + (b >= 0 ? dictionaryHits[b] : 0);
  dictionarySuffixLength =
      a >= 0 ? std::clamp(int(dictionaryNames[a].size()) - kGeneralNameOverhead, 0, 255) : 0;
  shortDictionarySuffixLength =
      b >= 0 ? std::clamp(int(dictionaryNames[b].size()) - kShortNameOverhead, 0, 255) : 0;

  // The flags, in this order (the first may double the sample length).
  if (nonText > sampled / 25) {
    modeFlags &= ~(kTextMode | kPunctuationSpacing);
    sampled *= 2;
  }
  if ((dictionarySuffixLength == 0 && shortDictionarySuffixLength == 0) ||
      totalHits < sampled / (markupFactor * 104) || totalHits < 25)
    modeFlags &= ~kDictionaryOn;
  if (punctuationAfterLetter < 2 * punctuationAfterOther) modeFlags &= ~kPunctuationSpacing;
  if (!(modeFlags & kDictionaryOn)) modeFlags = 0;
  if (int64_t(bestDistance) * bestDistanceCount > 65536 && !(modeFlags & kTextMode)) modeFlags = 0;
  modeFlags |= kTextMode | kDictionaryOn;
  return modeFlags;
}

}  // namespace tolvy
