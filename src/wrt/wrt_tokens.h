// The token bytes of a WRT stream body. Any of them that occurs in the
// text itself is written escaped (kEscape, then the byte), so every token
// in a body is unambiguous.
#pragma once

namespace tolvy {

constexpr int kEscape = 6;            // the next byte stands for itself
constexpr int kCrLf = 7;              // CR LF (decoded, never written)
constexpr int kRemovableSpace = 8;    // the space before it is not text
constexpr int kCapitalsEnd = 12;      // capitals end; a space after it is not text
constexpr int kCapitalsWord = 14;     // the next word is in capitals
constexpr int kCapitaliseNext = 127;  // the next word is capitalised

}  // namespace tolvy
