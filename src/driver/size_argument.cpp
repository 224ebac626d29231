#include "driver/size_argument.h"

#include <cstddef>
#include <limits>

namespace tolvy {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The power of two a unit stands for, or -1 when unit is not one.
int unitShift(const std::string& text, size_t at) {
  const size_t length = text.size() - at;
  if (length == 0) return 0;
  if (length == 1 && text[at] == 'B') return 0;
  if (length != 1 && !(length == 3 && text.compare(at + 1, 2, "iB") == 0)) return -1;
  switch (text[at]) {
    case 'K': case 'k': return 10;
    case 'M': case 'm': return 20;
    case 'G': case 'g': return 30;
    case 'T': case 't': return 40;
    default: return -1;
  }
}

}  // namespace

bool parseSizeArgument(const std::string& text, int64_t& bytes) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int kMaxFractionDigits = 18;  // 10^18 and twice it fit int64_t
  size_t at = 0;
  int64_t whole = 0;
  const size_t wholeStart = at;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    const int digit = text[at] - '0';
    if (whole > (kMax - digit) / 10) return false;
    whole = whole * 10 + digit;
  }
  if (at == wholeStart) return false;
  // The fraction as numerator / denominator, denominator = 10^digits.
  int64_t numerator = 0, denominator = 1;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const size_t fractionStart = at;
    for (; at < text.size() && isDigit(text[at]); ++at) {
      if (at - fractionStart == kMaxFractionDigits) return false;
      numerator = numerator * 10 + (text[at] - '0');
      denominator *= 10;
    }
    if (at == fractionStart) return false;
  }
  const int shift = unitShift(text, at);
  if (shift < 0) return false;
  if (whole > (kMax >> shift)) return false;
  const int64_t wholeBytes = whole << shift;
  // floor(numerator * 2^shift / denominator), one quotient bit at a time:
  // the remainder stays below denominator, so doubling it cannot overflow.
  int64_t fractionBytes = 0, remainder = numerator;
  for (int i = 0; i < shift; ++i) {
    remainder *= 2;
    fractionBytes *= 2;
    if (remainder >= denominator) {
      remainder -= denominator;
      fractionBytes += 1;
    }
  }
  if (wholeBytes > kMax - fractionBytes) return false;
  const int64_t total = wholeBytes + fractionBytes;
  if (total == 0) return false;
  bytes = total;
  return true;
}

}  // namespace tolvy
