#include "wrt/wrt_dictionary.h"

#include <sys/stat.h>

#include "wrt/file_bytes.h"
#include "wrt/wrt_mode.h"

namespace tolvy {

void WrtDictionary::buildCodeTables(int modeFlags) {
  codes_.build(charsets_, charsetIndex_, modeFlags);
  words_.allocateIndex();
  wordsFrom_ = WordSource();  // the words are gone
}

WrtDictionary::FileIdentity WrtDictionary::identify(FILE* f) {
  FileIdentity id;
  struct stat st;
  if (f && ::fstat(::fileno(f), &st) == 0) {
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<int64_t>(st.st_size);
    id.mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    id.mtimeNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  }
  return id;
}

bool WrtDictionary::fail(const char* name) {
  failedDictionary_ = name;
  return false;
}

void WrtDictionary::readPairs(FILE* file, const uint32_t* frequency, int64_t* scores) {
  for (int i = 0; i < kCharsetPairs; ++i) {
    const int64_t upper = charsets_.readLine(file, CharsetTables::kUpper, i, frequency);
    const int64_t lower = charsets_.readLine(file, CharsetTables::kLower, i, frequency);
    if (scores) scores[i] = upper + lower;
  }
}

bool WrtDictionary::readShortListPairs(FILE* shortList, const char* name, FILE* general) {
  skipLine(shortList);
  // The short list's pairs replace the general file's outright.
  for (int i = 0; i < kCharsetPairs; ++i) charsets_.clearPair(i);
  readPairs(shortList, nullptr, nullptr);
  if (checkCharsets(name, shortList)) return true;
  std::fclose(general);
  return false;
}

bool WrtDictionary::checkCharsets(const char* name, FILE* file) {
  if (charsets_.upperLength(0) != charsets_.lowerLength(0)) {
    std::printf("Bad the first charset in %s (the 2nd and the 3rd line length are different)\n",
                name);
    std::fclose(file);
    return fail(name);
  }
  const int c = charsetIndex_;
  if (charsets_.upperLength(c) != charsets_.lowerLength(c) ||
      charsets_.lowerLength(c) != charsets_.lowerLength(0)) {
    std::printf("Bad the second charset in %s (the %dth and the %dth line length are different)\n",
                name, 2 * c + 2, 2 * c + 3);
    std::fclose(file);
    return fail(name);
  }
  return true;
}

bool WrtDictionary::load(const DictionaryDirectory& place, const char* generalName,
                         const char* shortListName, int modeFlags, const uint32_t* chooseBy) {
  charsets_.clear();

  if (!generalName && !shortListName) {
    words_.clear();
    buildCodeTables(modeFlags);
    return true;
  }
  if (!generalName) {  // a short list alone takes the general file's place
    generalName = shortListName;
    shortListName = nullptr;
  }
  if (!(modeFlags & kDictionaryOn)) {
    words_.clear();
    buildCodeTables(modeFlags);
    return true;
  }

  FILE* general = place.open(generalName);
  if (!general) {
    words_.clear();
    wordsFrom_ = WordSource();
    std::printf("Can't open dictionary %s\n", generalName);
    return fail(generalName);
  }
  const long generalSize = fileSize(general);
  skipLine(general);
  int64_t scores[kCharsetPairs];
  readPairs(general, chooseBy, scores);
  if (chooseBy) {
    charsetIndex_ = 0;
    for (int i = 1; i < 5; ++i)
      if (scores[i] > scores[charsetIndex_]) charsetIndex_ = i;
    if (scores[charsetIndex_] == 0 && charsets_.lowerLength(5) > 1) charsetIndex_ = 5;
  }
  if (!checkCharsets(generalName, general)) return false;

  FILE* shortList = nullptr;
  long shortSize = 0;
  if (shortListName) {
    shortList = place.open(shortListName);
    if (!shortList) {
      std::printf("Can't open dictionary %s\n", shortListName);
      std::fclose(general);
      words_.clear();
      wordsFrom_ = WordSource();
      return fail(shortListName);
    }
    shortSize = fileSize(shortList);
  }

  // The words depend on nothing but the files and whether they are
  // transliterated; parsing them is most of a load, so the words of the
  // previous load are kept when those are the same (a run of many small
  // texts loads the same dictionary for every one of them).
  WordSource source;
  source.valid = true;
  source.general = generalName;
  source.shortList = shortListName ? shortListName : "";
  source.transliterated = charsetIndex_ == 5;
  source.generalFile = identify(general);
  source.shortFile = identify(shortList);
  if (source == wordsFrom_ && words_.hasIndex()) {
    if (shortList) {
      if (!readShortListPairs(shortList, shortListName, general)) return false;
      std::fclose(shortList);
    }
    codes_.build(charsets_, charsetIndex_, modeFlags);
    if (charsetIndex_ == 5) charsets_.clear();
    std::fclose(general);
    return true;
  }
  words_.clear();
  wordsFrom_ = WordSource();

  if (!words_.prepare(size_t(generalSize) + size_t(shortSize))) {
    // Short of memory: no words, so every word is written literally.
    if (shortList) std::fclose(shortList);
    std::fclose(general);
    buildCodeTables(modeFlags);
    return true;
  }

  size_t position = 0;
  if (shortList) {
    if (!readShortListPairs(shortList, shortListName, general)) return false;
    buildCodeTables(modeFlags);
    if (!words_.hasIndex()) {
      std::fclose(shortList);
      std::fclose(general);
      return fail(shortListName);
    }
    position = words_.read(shortList, 0, kWordCapacity, charsetIndex_ == 5 ? &charsets_ : nullptr);
    std::fclose(shortList);
  } else {
    buildCodeTables(modeFlags);
    if (!words_.hasIndex()) {
      std::fclose(general);
      return fail(generalName);
    }
  }
  words_.read(general, position, kWordCapacity, charsetIndex_ == 5 ? &charsets_ : nullptr);
  wordsFrom_ = source;

  // A file coded with pair 5 uses no letter mapping at all once its words
  // are transliterated. Both sides clear the tables, so that the decoder
  // sees the letters exactly as the encoder saw them.
  if (charsetIndex_ == 5) charsets_.clear();
  std::fclose(general);
  return true;
}

}  // namespace tolvy
