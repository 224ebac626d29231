// The loaded dictionaries of the current stream: the charset pairs, the
// words and the code bytes, rebuilt from the dictionary files by every load
// (the words only when other files, or the same files changed, are loaded:
// they depend on nothing else).
//
// Dictionary file (text lines; a line ends at the first byte <= 32, a CR
// ending a line also takes the byte after it):
//   line 1       a word count, read and ignored
//   lines 2..13  six charset pairs: an upper line and a lower line each, the
//                upper- and lower-case letters of one code page position for
//                position; pair 0 is the dictionary's own alphabet
//   lines 14..   the words; the n-th distinct word has word number n
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "wrt/charset_tables.h"
#include "wrt/code_tables.h"
#include "wrt/dictionary_directory.h"
#include "wrt/word_table.h"

namespace tolvy {

class WrtDictionary {
 public:
  // Rebuilds every word and code table from the named files (either may be
  // null; paths as given) for a stream of the mode flags. With chooseBy
  // (the text's byte counts) the charset pair is chosen by the letters'
  // frequencies (encoder); without, the pair set before is kept (decoder).
  // False, with a message and failedDictionary() set, when a file cannot
  // be opened or its charset lines do not match.
  bool load(const DictionaryDirectory& place, const char* generalName, const char* shortListName,
            int modeFlags, const uint32_t* chooseBy);
  // The code tables alone, for the mode and the tables as they stand.
  void buildCodeTables(int modeFlags);

  // Word number of the length bytes whose WordTable::hash is h, or -1 when
  // no codable word has them.
  int findWord(const uint8_t* bytes, int length, uint32_t h) const {
    const int found = words_.find(bytes, length, h);
    if (found >= kWordCapacity || found >= codes_.codableLimit()) return -1;
    return found;
  }
  void writeWordCode(int wordNumber, FILE* out) const { codes_.writeCode(wordNumber, out); }

  // The pair the current stream's text is in, 0..5.
  int charsetIndex() const { return charsetIndex_; }
  void setCharsetIndex(int pair) { charsetIndex_ = pair; }

  const CharsetTables& charsets() const { return charsets_; }
  CharsetTables& charsets() { return charsets_; }
  const CodeTables& codes() const { return codes_; }
  const WordTable& words() const { return words_; }
  // Path of the dictionary file whose load failed last.
  const std::string& failedDictionary() const { return failedDictionary_; }

 private:
  // Both charset lines of every pair; the frequency scores of the pairs
  // go to scores when given.
  void readPairs(FILE* file, const uint32_t* frequency, int64_t* scores);
  bool checkCharsets(const char* name, FILE* file);
  // Reads the short list's charset pairs over the general file's; false
  // (general closed, the short list not) when they do not match.
  bool readShortListPairs(FILE* shortList, const char* name, FILE* general);
  bool fail(const char* name);

  // Which files (and how) the words now in words_ were read from.
  struct FileIdentity {
    uint64_t device = 0, inode = 0;
    int64_t size = -1, mtimeSeconds = 0, mtimeNanoseconds = 0;
    bool operator==(const FileIdentity& o) const {
      return device == o.device && inode == o.inode && size == o.size && mtimeSeconds == o.mtimeSeconds &&
             mtimeNanoseconds == o.mtimeNanoseconds;
    }
  };
  struct WordSource {
    bool valid = false;
    std::string general, shortList;
    bool transliterated = false;
    FileIdentity generalFile, shortFile;
    bool operator==(const WordSource& o) const {
      return valid && o.valid && general == o.general && shortList == o.shortList &&
             transliterated == o.transliterated && generalFile == o.generalFile && shortFile == o.shortFile;
    }
  };
  static FileIdentity identify(FILE* f);

  CharsetTables charsets_;
  CodeTables codes_;
  WordTable words_;
  WordSource wordsFrom_;
  int charsetIndex_ = 0;
  std::string failedDictionary_;
};

}  // namespace tolvy
