// The WRT mode: which features a stream uses. The detection narrows the
// mode for a text, the encoder records it in the stream's H1 and H2 bytes,
// the decoder takes it back from them.
#pragma once

namespace tolvy {

// Bits of the mode flags.
constexpr int kUtf8Latin1 = 0x01;          // C2/C3 xx pairs read as one byte 128..255
constexpr int kPairCodes = 0x02;           // never set; carried in H1
constexpr int kCaseFlags = 0x04;           // capitals folded into flag bytes
constexpr int kPunctuationSpacing = 0x08;  // removable spaces around punctuation
constexpr int kLineStartSpace = 0x10;      // never set; carried in H1
constexpr int kTextMode = 0x40;            // always set when detection ends
constexpr int kDictionaryOn = 0x80;        // words replaced by codes
constexpr int kPartialMatch = 0x400;       // prefix and suffix matches

// The mode every detection starts from (0x4CD).
constexpr int kInitialMode =
    kUtf8Latin1 | kCaseFlags | kPunctuationSpacing | kTextMode | kDictionaryOn | kPartialMatch;
// Prefixes and suffixes must be longer than this to be coded.
constexpr int kPartialMinimum = 5;

// Bits of the stream's H1 and H2 bytes.
constexpr int kH1PairCodes = 0x80;
constexpr int kH1DictionaryOn = 0x40;
constexpr int kH1Reserved = 0x20;  // never written
constexpr int kH1PunctuationSpacing = 0x10;
constexpr int kH1TextMode = 0x08;
constexpr int kH1LineStartSpace = 0x04;
constexpr int kH1LowBits = 0x03;  // always written
constexpr int kH2CaseFlags = 0x20;
constexpr int kH2Utf8Latin1 = 0x10;

}  // namespace tolvy
