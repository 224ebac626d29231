// The --memory=SIZE parser: units, the exact rounding of a fraction, the
// edges of int64_t, and everything it must refuse without touching the
// result.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "driver/size_argument.h"

namespace {

constexpr int64_t kKi = int64_t(1) << 10, kMi = int64_t(1) << 20, kGi = int64_t(1) << 30,
                  kTi = int64_t(1) << 40;
constexpr int64_t kMax = INT64_MAX;
constexpr int64_t kRefused = -7;  // what a refusal must leave in place

TEST(SizeArgument, Table) {
  struct Case {
    std::string text;
    int64_t bytes;  // kRefused: false expected
  };
  const Case cases[] = {
      // Plain bytes and every unit spelling.
      {"1500000", 1500000},
      {"1", 1},
      {"007", 7},
      {"100B", 100},
      {"512M", 512 * kMi},
      {"2G", 2 * kGi},
      {"3k", 3 * kKi},
      {"3K", 3 * kKi},
      {"3KiB", 3 * kKi},
      {"3kiB", 3 * kKi},
      {"5m", 5 * kMi},
      {"5MiB", 5 * kMi},
      {"2g", 2 * kGi},
      {"2GiB", 2 * kGi},
      {"1t", kTi},
      {"1TiB", kTi},
      // Fractions, rounded down to whole bytes.
      {"1.5G", kGi + kGi / 2},
      {"1.5K", 1536},
      {"1.0001K", 1024},   // 1024.1024
      {"0.999K", 1022},    // 1022.976
      {"0.1K", 102},       // 102.4
      {"2.5", 2},
      {"1.5B", 1},
      {"0.000000000000000001T", kRefused},  // 0.0000011 bytes: rounds to 0
      {"0.000000000001T", 1},                   // 1.0995 bytes
      {"0.123456789012345678T", 135742175046},  // 18 digits, exact floor
      // The edges of int64_t.
      {"9223372036854775807", kMax},
      {"9223372036854775807B", kMax},
      {"9223372036854775808", kRefused},
      {"99999999999999999999999", kRefused},
      {"8388607T", kMax - kTi + 1},
      {"8388607.999999999999999999T", kMax},  // 2^63 - 2^40 + floor(2^40 - 1.1e-6)
      {"8388608T", kRefused},
      {"9007199254740991K", kMax - kKi + 1},
      {"9007199254740991.998046875K", kMax - 1},  // 1022/1024 K exactly
      {"9007199254740991.9999K", kMax},            // 1023.8976 bytes
      {"9007199254740992K", kRefused},
      // Zero, signs, spaces, malformed numbers and units.
      {"", kRefused},
      {"0", kRefused},
      {"0K", kRefused},
      {"0.0001K", kRefused},  // 0.1024 bytes
      {"0.5", kRefused},
      {"-1", kRefused},
      {"-1G", kRefused},
      {"+1", kRefused},
      {" 1", kRefused},
      {"1 ", kRefused},
      {"1 G", kRefused},
      {"1.", kRefused},
      {".5G", kRefused},
      {"1.5.5", kRefused},
      {"1.0000000000000000001", kRefused},  // 19 fraction digits
      {"1e3", kRefused},
      {"0x10", kRefused},
      {"G", kRefused},
      {"B", kRefused},
      {"1b", kRefused},
      {"1KB", kRefused},
      {"1kb", kRefused},
      {"1KIB", kRefused},
      {"1Kib", kRefused},
      {"1Ki", kRefused},
      {"1GB", kRefused},
      {"1P", kRefused},
      {"1GG", kRefused},
      {"1GiBx", kRefused},
      {"1,5G", kRefused},
      {"12abc", kRefused},
      {std::string("1\0", 2), kRefused},
      {std::string("1G\0", 3), kRefused},
  };
  for (const Case& c : cases) {
    int64_t bytes = kRefused;
    const bool ok = tolvy::parseSizeArgument(c.text, bytes);
    EXPECT_EQ(ok, c.bytes != kRefused) << '"' << c.text << '"';
    EXPECT_EQ(bytes, c.bytes) << '"' << c.text << '"';
  }
}

}  // namespace
