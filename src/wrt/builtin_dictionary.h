// The built-in dictionary: the text of data/builtin_dictionary.dic, linked
// into the program. Written unchanged to "./temp_QEMT_dict1.dic" at start.
#pragma once
#include <cstddef>
#include <cstdio>

extern "C" const unsigned char tolvyBuiltinDictionaryBegin[];
extern "C" const unsigned char tolvyBuiltinDictionaryEnd[];

namespace tolvy {

inline const unsigned char* builtInDictionaryData() { return tolvyBuiltinDictionaryBegin; }
inline size_t builtInDictionarySize() {
  return static_cast<size_t>(tolvyBuiltinDictionaryEnd - tolvyBuiltinDictionaryBegin);
}

// True when the file, read from its current position to its end, holds
// exactly the built-in dictionary (a copy a run wrote).
bool holdsBuiltInDictionary(FILE* file);

}  // namespace tolvy
