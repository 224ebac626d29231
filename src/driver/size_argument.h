// The value of a size option (--memory=SIZE): a count of bytes written as a
// decimal number and an optional binary unit.
#pragma once
#include <cstdint>
#include <string>

namespace tolvy {

// Parses text as
//   DIGITS [ "." DIGITS ] [ UNIT ]
// where UNIT is "B" (bytes, as no unit is), or K, M, G or T (2^10, 2^20,
// 2^30, 2^40 bytes), in either case, alone or followed by exactly "iB"
// ("KiB" and "kiB", not "KIB"). "KB" and "b" are refused: elsewhere they
// mean decimal units or bits. The fraction (at most 18 digits) is exact and the
// result rounded down to whole bytes: "1.5K" is 1536, "1.0001K" 1024.
// Nothing else is allowed: no sign, no white space, no exponent. Returns
// false, leaving bytes as it was, for anything else, for a size that
// rounds to 0 and for one past int64_t.
bool parseSizeArgument(const std::string& text, int64_t& bytes);

}  // namespace tolvy
