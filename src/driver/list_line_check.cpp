/*
 * Makes and checks the hash field of a list line. Writing hashes the text before the field goes
 * in; reading cuts the 14 bytes before the first TAB out again and hashes what remains, so both
 * sides must see the same bytes. A separate test picks out bare lines too long to take the field.
 */
#include "driver/list_line_check.h"

#include <cinttypes>
#include <cstdio>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "driver/file_list.h"

namespace tolvy {

namespace {

const char kKey[] = " line=";
constexpr size_t kKeySize = sizeof kKey - 1;
constexpr size_t kValueSize = kLineCheckFieldSize - kKeySize;

uint32_t lineHash(const std::string& text) {
  return static_cast<uint32_t>(XXH3_64bits(text.data(), text.size()));
}

// The caller makes sure that 8 characters stand from at on. out is set only on success: "0000001f"
// gives 31, while "0000001F" fails and leaves it alone.
bool parseValue(const std::string& s, size_t at, uint32_t& out) {
  uint32_t x = 0;
  for (size_t i = at; i < at + kValueSize; ++i) {
    const char c = s[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    x = x << 4 | static_cast<uint32_t>(d);
  }
  out = x;
  return true;
}

}  // namespace

std::string lineCheckField(const std::string& line) {
  char field[32];
  std::snprintf(field, sizeof field, "%s%08" PRIx32, kKey, lineHash(line));
  return field;
}

LineCheck checkListLine(const std::string& line) {
  const size_t tab = line.find('\t');
  const size_t headEnd = tab == std::string::npos ? line.size() : tab;
  if (tab != std::string::npos && tab >= kLineCheckFieldSize) {
    const size_t start = tab - kLineCheckFieldSize;
    const bool keyed = line.compare(start, kKeySize, kKey) == 0;
    uint32_t value = 0;
    if (parseValue(line, start + kKeySize, value)) {
      std::string rest = line;
      rest.erase(start, kLineCheckFieldSize);
      if (lineHash(rest) == value) return keyed ? LineCheck::kSound : LineCheck::kDamaged;
    }
    if (keyed) return LineCheck::kDamaged;
  }
  // No check before the TAB: the key anywhere else before it (say, the TAB
  // itself was damaged) is a check out of place.
  const size_t key = line.find(kKey);
  // After the first TAB the key is part of the name, so a file called "a line=b" does not count as
  // damage.
  return key != std::string::npos && key < headEnd ? LineCheck::kDamaged : LineCheck::kAbsent;
}

bool hasNoRoomForLineCheck(const std::string& line) {
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  // 496 bytes plus the 14 of the field just fit in 510; 497 do not.
  return digits > 0 && digits < line.size() && line[digits] == '\t' &&
         line.size() + kLineCheckFieldSize > kMaxListLine;
}

}  // namespace tolvy
