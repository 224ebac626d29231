// Text detection (see text_detection.h). The thresholds below are tuned
// constants; the detection runs at compression only and its results are
// recorded in every stream, so they can change without breaking archives.
#include "wrt/text_detection.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "wrt/ascii_case.h"
#include "wrt/builtin_dictionary.h"
#include "wrt/file_bytes.h"

namespace tolvy {

namespace {

constexpr char kShortListPrefixLower[] = "temp_qemt_dict_sh";      // as names_ hold it
constexpr int kGeneralNameOverhead = kDictionaryPrefixLength + 4;  // prefix and ".dic"
constexpr int kShortNameOverhead = kShortListPrefixLength + 4;
constexpr int kDetectionBlock = 1500;  // detection numbers per dictionary
constexpr int kDetectionWordsPerFile = 250;

bool isShortListName(const std::string& lowerName) {
  return lowerName.compare(0, sizeof kShortListPrefixLower - 1, kShortListPrefixLower) == 0;
}

}  // namespace

void TextDetection::scan(const DictionaryDirectory& place, const std::string& directory,
                         CharsetTables& charsets) {
  std::memset(letters_, 0, sizeof letters_);
  words_.clear();
  names_.clear();
  files_.clear();
  totalHits_ = 0;
  int wordCount = 0;

  std::vector<std::string> found = platform::findFiles(directory, kDictionaryPrefix, ".dic");
  // The built-in dictionary is always available under its name, also when
  // the program's directory holds no copy of it.
  if (directory == place.prefix() && builtInDictionarySize() > 0 &&
      std::none_of(found.begin(), found.end(), [](const std::string& name) {
        return equalsIgnoreCase(name, kBuiltInDictionaryName);
      })) {
    found.insert(std::lower_bound(found.begin(), found.end(), kBuiltInDictionaryName),
                 kBuiltInDictionaryName);
  }

  for (const std::string& name : found) {
    if (int(names_.size()) >= kMaxDictionaries) break;  // the excess is ignored
    // Streams record names lower-cased and the decoder finds its file
    // ignoring case; of names that differ only in case, the first that
    // opens stands for all.
    if (std::any_of(files_.begin(), files_.end(),
                    [&](const std::string& kept) { return equalsIgnoreCase(kept, name); }))
      continue;
    FILE* f = place.open(directory + name);
    if (!f) continue;
    names_.push_back(charsets.lowerCaseName(name));
    files_.push_back(name);

    int running = wordCount;
    charsets.clearLowerTables();
    skipLine(f);
    for (int i = 0; i < kCharsetPairs; ++i) {
      skipLine(f);
      charsets.readLine(f, CharsetTables::kLower, i, nullptr, letters_);
    }

    for (;;) {
      std::string word;
      int c;
      while ((c = getc_unlocked(f)) >= 32) word += static_cast<char>(c);  // spaces stay
      if (c == EOF) break;
      finishLine(c, f);
      words_.emplace(word, running++);
      // The same word in the other code pages, numbered in this file's block.
      bool hasLetter = false;
      for (unsigned char b : word) hasLetter |= charsets.lowerPosition(0, b) > 0;
      if (hasLetter) {
        for (int k = 1; k <= 4; ++k) {
          if (charsets.lowerLength(k) <= 1) continue;
          std::string variant = word;
          for (char& ch : variant) {
            unsigned char b = static_cast<unsigned char>(ch);
            if (int p = charsets.lowerPosition(0, b))
              ch = static_cast<char>(charsets.lowerAt(k, p));
          }
          words_.emplace(variant, running++);
        }
      }
      if (++wordCount % kDetectionWordsPerFile == 0) break;
    }
    if (wordCount % kDetectionBlock != 0)
      wordCount += kDetectionBlock - wordCount % kDetectionBlock;
    std::fclose(f);
  }
}

int TextDetection::detect(FILE* file, DetectionResult& result, const DictionaryDirectory& place,
                          CharsetTables& charsets) {
  if (words_.empty()) scan(place, place.prefix(), charsets);
  SampleStatistics stats = sample(file, result.modeFlags, charsets);
  chooseDictionaries(stats, result);
  decideModeFlags(stats, result);
  return result.modeFlags;
}

TextDetection::SampleStatistics TextDetection::sample(FILE* file, int& modeFlags, CharsetTables& charsets) {
  std::memset(byteFrequency_, 0, sizeof byteFrequency_);
  std::memset(hits_, 0, sizeof hits_);
  int distanceCount[1024] = {};
  int64_t lastPosition[256] = {};
  SampleStatistics stats;

  std::fseek(file, 0, SEEK_END);
  const int64_t size = std::max<int64_t>(0, std::ftell(file));
  int64_t chunkLength = 10240, chunks = 5;
  if (chunkLength * chunks > size) {
    chunkLength = size;
    chunks = 1;
  }
  stats.sampled = chunkLength * chunks;

  bool highByteSeen = false;
  int previous = 0;
  uint8_t word[1024];
  int wordLength = 0;

  auto countWord = [&]() {
    if (wordLength == 0) return;
    auto range =
        words_.equal_range(std::string(reinterpret_cast<const char*>(word), size_t(wordLength)));
    for (auto it = range.first; it != range.second; ++it) {
      const int dictionary = it->second / kDetectionBlock;
      if (dictionary < kMaxDictionaries) ++hits_[dictionary];
      ++totalHits_;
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
      ++byteFrequency_[n];
      if (n != previous) {
        const int64_t d = position - lastPosition[n];
        lastPosition[n] = position;
        // Look-ahead bytes can carry a chunk past the next chunk's start,
        // so a distance can be negative; such a distance is no repeat.
        if (d >= 0 && d < 1024 && ++distanceCount[d] > stats.bestDistanceCount) {
          stats.bestDistanceCount = distanceCount[d];
          stats.bestDistance = int(d);
        }
      }
      if ((n < 32 && n != 9 && n != 10 && n != 13) || (n > 127 && !letters_[n])) ++stats.nonText;
      if (n == '<' || n == '>') ++stats.markup;
      if (letters_[n] || isAsciiLetter(n)) {
        n = charsets.toLower(n);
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
          ++stats.punctuationAfterLetter;
        else
          ++stats.punctuationAfterOther;
        previous = n;
      } else {
        previous = n;
      }
    }
  }
  std::fseek(file, 0, SEEK_SET);
  if (!highByteSeen) modeFlags &= ~kUtf8Latin1;
  const int64_t q = stats.sampled / 25;
  stats.markupFactor = (stats.markup > q && q > 0) ? stats.markup / q + 1 : 1;
  return stats;
}

void TextDetection::chooseDictionaries(const SampleStatistics& stats, DetectionResult& result) {
  // The general dictionary with the most hits and the short list with the
  // most weighted hits (the previous file's short list weighs 1.5), the
  // earliest on ties. Comparing the counts directly equals comparing their
  // shares of the general or short-list total.
  int a = -1, b = -1;
  int64_t bestShort = 0;
  for (size_t i = 0; i < names_.size(); ++i) {
    const int hits = hits_[i];
    if (hits <= 0) continue;
    if (isShortListName(names_[i])) {
      const int64_t weighted = int64_t(hits) * (int(i) == previousShortDictionary_ ? 150 : 100);
      if (weighted > bestShort) {
        bestShort = weighted;
        b = int(i);
      }
    } else if (a < 0 || hits > hits_[a]) {
      a = int(i);
    }
  }
  if (b >= 0 && (hits_[b] < stats.sampled / (stats.markupFactor * 82) || hits_[b] < 10)) b = -1;
  if (b >= 0 && a >= 0 && hits_[a] >= hits_[b]) b = -1;
  previousShortDictionary_ = b;
  result.chosenDictionary = a;
  result.chosenShortDictionary = b;
  totalHits_ = (a >= 0 ? hits_[a] : 0) + (b >= 0 ? hits_[b] : 0);
  result.dictionarySuffixLength =
      a >= 0 ? std::clamp(int(names_[a].size()) - kGeneralNameOverhead, 0, 255) : 0;
  result.shortDictionarySuffixLength =
      b >= 0 ? std::clamp(int(names_[b].size()) - kShortNameOverhead, 0, 255) : 0;
}

void TextDetection::decideModeFlags(const SampleStatistics& stats, DetectionResult& result) const {
  int& modeFlags = result.modeFlags;
  // In this order: the first may double the sample length.
  int64_t sampled = stats.sampled;
  if (stats.nonText > sampled / 25) {
    modeFlags &= ~(kTextMode | kPunctuationSpacing);
    sampled *= 2;
  }
  if ((result.dictionarySuffixLength == 0 && result.shortDictionarySuffixLength == 0) ||
      totalHits_ < sampled / (stats.markupFactor * 104) || totalHits_ < 25)
    modeFlags &= ~kDictionaryOn;
  if (stats.punctuationAfterLetter < 2 * stats.punctuationAfterOther) modeFlags &= ~kPunctuationSpacing;
  if (!(modeFlags & kDictionaryOn)) modeFlags = 0;
  if (int64_t(stats.bestDistance) * stats.bestDistanceCount > 65536 && !(modeFlags & kTextMode)) modeFlags = 0;
  modeFlags |= kTextMode | kDictionaryOn;
}

}  // namespace tolvy
