// ASCII letters and their case, for the text transform and the transform
// factory: names of dictionaries and extensions compare this way, and the
// transform folds 'A'..'Z' with these before any code-page letter.
#pragma once
#include <string>

namespace tolvy {

inline bool isAsciiUpper(int c) { return c >= 'A' && c <= 'Z'; }
inline bool isAsciiLower(int c) { return c >= 'a' && c <= 'z'; }
inline bool isAsciiLetter(int c) { return isAsciiUpper(c) || isAsciiLower(c); }
// 'A'..'Z' to lower case, 'a'..'z' to upper case; other bytes unchanged.
inline int asciiToLower(int c) { return isAsciiUpper(c) ? c + ('a' - 'A') : c; }
inline int asciiToUpper(int c) { return isAsciiLower(c) ? c - ('a' - 'A') : c; }

// Equal length and equal bytes after 'A'..'Z' are folded to lower case;
// other bytes compare as they are.
bool equalsIgnoreCase(const std::string& a, const std::string& b);

}  // namespace tolvy
