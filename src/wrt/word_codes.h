// Word-code layout: 128 code bytes, by index k in ascending byte order.
// Indices 0..79 end a code, 80..111 begin a two-byte code or stand second
// in a three-byte code, 112..127 begin a three-byte code. Word n (1-based)
// has code number n - 1.
#pragma once

namespace tolvy {

constexpr int kSingleByteCodes = 80;
constexpr int kSecondLevelPrefixes = 32;
constexpr int kThirdLevelPrefixes = 16;
constexpr int kTwoByteSpan = kSecondLevelPrefixes * kSingleByteCodes;     // 2,560
constexpr int kThreeByteSpan = kThirdLevelPrefixes * kTwoByteSpan;        // 40,960
constexpr int kTwoByteWordLimit = kSingleByteCodes + kTwoByteSpan;        // 2,640
constexpr int kWordCapacity = kTwoByteWordLimit + kThreeByteSpan;         // 43,600
constexpr int kSecondLevelBase = kSingleByteCodes;                        // 80
constexpr int kThirdLevelBase = kSingleByteCodes + kSecondLevelPrefixes;  // 112
constexpr int kCodeByteCount = kThirdLevelBase + kThirdLevelPrefixes;     // 128

}  // namespace tolvy
