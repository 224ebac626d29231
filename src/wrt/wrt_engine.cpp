// The global WrtEngine, its mode reset and where dictionary files are found.
#include "wrt/wrt_engine.h"

#include <cstring>

#include "platform/platform.h"
#include "wrt/builtin_dictionary.h"

namespace tolvy {

const char* const kBuiltInDictionaryName = "temp_QEMT_dict1.dic";
bool corruptFlag = false;
WrtEngine wrtEngine;

WrtEngine::WrtEngine() = default;
WrtEngine::~WrtEngine() = default;

void WrtEngine::resetMode() {
  modeFlags = kUtf8Latin1 | kCaseFlags | kPunctuationSpacing | kTextMode | kDictionaryOn |
              kPartialMatch;  // 0x4CD
  partialMinimum = 5;
}

const std::string& WrtEngine::dictionaryDirectory() {
  if (!directorySet_) {
    directory_ = platform::executableDirectory();
    directorySet_ = true;
  }
  return directory_;
}

void WrtEngine::setDictionaryDirectory(const std::string& directory) {
  directory_ = directory;
  if (directory_.empty() || directory_.back() != '/') directory_ += '/';
  directorySet_ = true;
}

FILE* WrtEngine::openDictionary(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "rb")) return f;
  // On Linux the program's directory is rarely the working directory, where
  // the built-in dictionary is written at start; the copy inside the
  // program keeps the built-in dictionary usable from anywhere.
  if (path == dictionaryPrefix() + kBuiltInDictionaryName && builtInDictionarySize() > 0)
    return fmemopen(const_cast<unsigned char*>(builtInDictionaryData()), builtInDictionarySize(),
                    "rb");
  return nullptr;
}

std::string WrtEngine::lowerCaseName(const std::string& name) const {
  std::string lower = name;
  for (char& ch : lower) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z')
      c = static_cast<unsigned char>(c + 32);
    else if (int p = upperPosition[0][c])
      c = static_cast<unsigned char>(lowerAt[0][p]);
    ch = static_cast<char>(c);
  }
  return lower;
}

int WrtEngine::lowerLetter(int c) const {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (int p = upperPosition[0][c]) return lowerAt[0][p];
  return c;
}

int WrtEngine::upperLetter(int c) const {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (int p = lowerPosition[0][c]) return upperAt[0][p];
  return c;
}

int WrtEngine::toFilePair(int c) const {
  if (int p = lowerPosition[0][c]) return lowerAt[charsetIndex][p];
  if (int p = upperPosition[0][c]) return upperAt[charsetIndex][p];
  return c;
}

}  // namespace tolvy
