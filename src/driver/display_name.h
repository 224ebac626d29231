// How a name is shown in the program's messages. A stored name comes from
// the archive, which is untrusted: its control bytes (below 32 and 127) are
// shown as C escapes or octal, as `ls -b` shows them, so that an archive
// cannot send escape sequences to the terminal. Other bytes are shown as
// they are.
#pragma once
#include <string>

namespace tolvy {

inline std::string displayName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (c >= 32 && c != 127) {
      out += static_cast<char>(c);
      continue;
    }
    static const char kLetters[] = "abtnvfr";  // \a (7) .. \r (13)
    if (c >= 7 && c <= 13) {
      out += '\\';
      out += kLetters[c - 7];
    } else {
      char octal[5] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                       static_cast<char>('0' + (c & 7)), 0};
      out += octal;
    }
  }
  return out;
}

}  // namespace tolvy
