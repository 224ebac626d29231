// Text detection: which dictionaries a file uses and which WRT features pay.
//
// The first 250 words of every dictionary file in the dictionary directory
// (its most frequent words, by the files' convention) are the detection
// words. A file is sampled in five chunks of 10,240 bytes spread over it (or
// whole when smaller); the sample's words are looked up, and the dictionary
// whose words occur most often wins. The sample's byte statistics then
// decide the mode flags.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "wrt/charset_tables.h"
#include "wrt/detection_result.h"
#include "wrt/dictionary_directory.h"

namespace tolvy {

constexpr int kMaxDictionaries = 255;

class TextDetection {
 public:
  // Lists the dictionary files of directory (which ends in "./") and reads
  // the detection words of each. Their lower charset lines are read into
  // charsets on the way.
  void scan(const DictionaryDirectory& place, const std::string& directory,
            CharsetTables& charsets);
  // Samples the open file, chooses the dictionaries and narrows
  // result.modeFlags (set by resetMode before); returns them (always 0xC0
  // or more). Scans place's directory first when no detection words are
  // known. Leaves the file at its start.
  int detect(FILE* file, DetectionResult& result, const DictionaryDirectory& place,
             CharsetTables& charsets);

  // The dictionaries found, lower-cased (as streams name them) and as
  // found on disk.
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& files() const { return files_; }
  // Of the last sample: the hits of dictionary i, the chosen dictionaries'
  // hits, and the count of each byte.
  int hits(int i) const { return hits_[i]; }
  int totalHits() const { return totalHits_; }
  const uint32_t* byteFrequency() const { return byteFrequency_; }
  // Whether c is a lower letter of any pair of any dictionary scanned.
  bool isDictionaryLetter(int c) const { return letters_[c] != 0; }

 private:
  // What the sample of a file showed.
  struct SampleStatistics {
    int64_t sampled = 0;  // bytes the sample stands for
    int64_t nonText = 0, markup = 0, markupFactor = 1;
    int64_t punctuationAfterLetter = 0, punctuationAfterOther = 0;
    int bestDistance = 0, bestDistanceCount = 0;  // the most frequent repeat distance
  };
  // Reads up to five chunks of the file: byte counts, dictionary hits,
  // repeat distances, punctuation; clears the UTF-8 flag where the bytes
  // are no such text.
  SampleStatistics sample(FILE* file, int& modeFlags, CharsetTables& charsets);
  void chooseDictionaries(const SampleStatistics& stats, DetectionResult& result);
  void decideModeFlags(const SampleStatistics& stats, DetectionResult& result) const;

  std::vector<std::string> names_;
  std::vector<std::string> files_;
  // Detection word -> detection number; number / 1500 is the dictionary.
  std::multimap<std::string, int> words_;
  uint8_t letters_[256] = {};
  int hits_[kMaxDictionaries] = {};
  int totalHits_ = 0;
  uint32_t byteFrequency_[256] = {};
  int previousShortDictionary_ = -1;  // the short list chosen for the previous file
};

}  // namespace tolvy
