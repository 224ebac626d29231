// Where dictionary files are found: the program's own directory unless set
// (tests point it at a scratch directory). A setting, kept from run to run.
#pragma once
#include <cstdio>
#include <string>

namespace tolvy {

// Names of the dictionary files: a general dictionary is
// kDictionaryPrefix + suffix + ".dic", a short list
// kShortListPrefix + suffix + ".dic"; streams record the suffixes.
constexpr char kDictionaryPrefix[] = "temp_QEMT_dict";
constexpr char kShortListPrefix[] = "temp_QEMT_dict_sh";
constexpr int kDictionaryPrefixLength = sizeof kDictionaryPrefix - 1;  // 14
constexpr int kShortListPrefixLength = sizeof kShortListPrefix - 1;    // 17

// Name of the built-in dictionary beside the program. When no such file is
// there, the copy linked into the program stands in for it.
extern const char* const kBuiltInDictionaryName;  // "temp_QEMT_dict1.dic"

class DictionaryDirectory {
 public:
  // The directory, ending in '/'.
  const std::string& path() const;
  void set(const std::string& directory);
  // path() + "./": the prefix of every dictionary path.
  std::string prefix() const { return path() + "./"; }
  // Opens a dictionary for reading; the built-in name beside the program
  // falls back to the copy inside the program.
  FILE* open(const std::string& path) const;

 private:
  mutable std::string directory_;  // found on first use unless set
  mutable bool known_ = false;
};

}  // namespace tolvy
