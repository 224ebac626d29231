/*
 * Compares two strings byte by byte, rejecting unequal lengths first so that one index is valid in
 * both.
 */
#include "wrt/ascii_case.h"

namespace tolvy {

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiToLower(static_cast<unsigned char>(a[i])) !=
        asciiToLower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace tolvy
