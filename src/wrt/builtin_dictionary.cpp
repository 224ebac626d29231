/*
 * Compares a stream with the linked-in dictionary in blocks of up to 32 KiB.
 */
#include "wrt/builtin_dictionary.h"

#include <cstring>

namespace tolvy {

bool holdsBuiltInDictionary(FILE* file) {
  const unsigned char* expected = builtInDictionaryData();
  const size_t n = builtInDictionarySize();
  unsigned char buffer[1 << 15];
  size_t done = 0;
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0; done += got)
    if (done + got > n || std::memcmp(buffer, expected + done, got) != 0) return false;
  // A file that stops early passes every block comparison, so the total must match too.
  return done == n && !std::ferror(file);
}

}  // namespace tolvy
